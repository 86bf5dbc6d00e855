/* Files the shell carries inside the program, pulled into read-only data at link time so they
   stay real files in the source tree: the scripts it injects into the page and the default
   window icon. Each is followed by its size. */
    .section .rodata
    .macro velmora_embed name, file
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

    velmora_embed velmora_page_api_js, VELMORA_PAGE_API_JS
    velmora_embed velmora_bridge_js, VELMORA_BRIDGE_JS
    velmora_embed velmora_window_icon_png, VELMORA_WINDOW_ICON_PNG
    .section .note.GNU-stack,"",@progbits
