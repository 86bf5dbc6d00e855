/* The scripts the shell injects into the page, pulled into read-only data at link time so they
   stay real .js files in the source tree. Each is followed by its size. */
    .section .rodata
    .macro velmora_script name, file
    .global \name
    .type \name, @object
    .balign 16
\name:
    .incbin "\file"
\name\()_end:
    .global \name\()_size
    .type \name\()_size, @object
    .balign 8
\name\()_size:
    .quad \name\()_end - \name
    .endm

    velmora_script velmora_page_api_js, VELMORA_PAGE_API_JS
    velmora_script velmora_bridge_js, VELMORA_BRIDGE_JS
    .section .note.GNU-stack,"",@progbits
