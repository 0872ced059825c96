/* The board's memory on QEMU's mps2-an505: code and constants in the 4 MB at
   0x10000000, and 512 KB of RAM at 0x38000000 laid out as on the board:
   the main stack (its depth on the board) at the bottom, where MSPLIM turns an
   overflow into a fault instead of a write over the data; the static image
   above it; and the outer heap, the board's 466968 bytes, at the top. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x10000000, LENGTH = 4M
    RAM (rwx) : ORIGIN = 0x38000000, LENGTH = 512K
}

BOARD_MAIN_STACK_SIZE = 24288;
BOARD_OUTER_HEAP_SIZE = 466968;
/* Where the fault handler reports from, so that a stack overflow can be told. */
BOARD_FAULT_STACK_SIZE = 512;

ENTRY(Reset_Handler)
SECTIONS
{
    .text : {
        KEEP(*(.vectors))
        *(.text*)
        *(.rodata*)
        . = ALIGN(4);
    } > FLASH
    .ARM.exidx : { *(.ARM.exidx*) } > FLASH
    .init_array : {
        . = ALIGN(4);
        __init_array_start = .;
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array*))
        __init_array_end = .;
    } > FLASH

    .stack (NOLOAD) : {
        __stack_limit = .;
        . += BOARD_MAIN_STACK_SIZE;
        . = ALIGN(8);
        __stack_top = .;
    } > RAM
    .data : {
        . = ALIGN(4);
        __data_start = .;
        *(.data*)
        . = ALIGN(4);
        __data_end = .;
    } > RAM AT > FLASH
    __data_load = LOADADDR(.data);
    .bss (NOLOAD) : {
        . = ALIGN(4);
        __bss_start = .;
        *(.bss*)
        *(COMMON)
        . = ALIGN(4);
        __bss_end = .;
    } > RAM
    .fault_stack (NOLOAD) : {
        . = ALIGN(8);
        . += BOARD_FAULT_STACK_SIZE;
        __fault_stack_top = .;
    } > RAM

    __heap_end = ORIGIN(RAM) + LENGTH(RAM);
    __heap_start = __heap_end - BOARD_OUTER_HEAP_SIZE;
    ASSERT(__fault_stack_top <= __heap_start, "the static image leaves less RAM for the outer heap than the board has")
}
