/* The compressed web interface, pulled into the program's read-only data at link time. */
    .section .rodata
    .global velmora_asset_blob
    .type velmora_asset_blob, @object
    .balign 16
velmora_asset_blob:
    .incbin VELMORA_ASSET_BLOB
velmora_asset_blob_end:
    .global velmora_asset_blob_size
    .type velmora_asset_blob_size, @object
    .balign 8
velmora_asset_blob_size:
    .quad velmora_asset_blob_end - velmora_asset_blob
    .section .note.GNU-stack,"",@progbits
