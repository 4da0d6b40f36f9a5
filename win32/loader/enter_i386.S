/*
 * enter_i386.S - enter a Windows program's entry point on its own stack.
 *
 *   int w32_enter_image(void *entry, void *stack_top);   (cdecl)
 *
 * Switches to the image's stack, clears the direction flag (the image's
 * string instructions count on it, as on Windows) and calls the entry with
 * one argument slot, so that a cdecl entry and a one-argument stdcall entry
 * both return here. The loader's stack pointer is kept in ESI, which the
 * entry must preserve; the callee-saved registers are restored on return.
 * Returns the entry's EAX, its exit code.
 */
    .text
    .globl  w32_enter_image
    .type   w32_enter_image, @function
w32_enter_image:
    pushl   %ebp
    pushl   %ebx
    pushl   %esi
    pushl   %edi
    movl    20(%esp), %eax      /* entry */
    movl    24(%esp), %ecx      /* stack_top */
    movl    %esp, %esi
    movl    %ecx, %esp
    andl    $-16, %esp
    xorl    %ebp, %ebp          /* the bottom frame, for debuggers */
    cld
    pushl   $0                  /* the argument slot */
    call    *%eax
    movl    %esi, %esp
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    ret
    .size   w32_enter_image, . - w32_enter_image

    .section .note.GNU-stack, "", @progbits
