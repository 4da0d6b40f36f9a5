/*
 * enter_i386.S - enter a Windows program's entry point on its own stack.
 *
 *   int w32_enter_image(void *entry, void *stack_top);   (cdecl)
 *
 * Switches to the image's stack, clears the direction flag (the image's
 * string instructions count on it, as on Windows) and calls the entry with
 * one argument slot, so that a cdecl entry and a one-argument stdcall entry
 * both return here. The loader's stack pointer is kept in run-exe's own
 * memory, not in a register: a conforming entry preserves EBX, ESI, EDI and
 * EBP, but a faulty one may not, and its return must still end the process
 * with its exit code. The callee-saved registers and the direction flag are
 * restored on return. Returns the entry's EAX, its exit code. Called once.
 *
 * Around the entry it calls loader.cpp's hooks, which tell a sanitizer of
 * the switches: w32_on_image_stack, then w32_leaving_image_stack and
 * w32_off_image_stack after the entry returned, each with the stack
 * aligned as a call needs it.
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
    call    1f                  /* run-exe is position independent: */
1:  popl    %edx                /* its memory is found from EIP */
    movl    %esp, loader_esp - 1b(%edx)
    movl    %ecx, %esp
    andl    $-16, %esp
    xorl    %ebp, %ebp          /* the bottom frame, for debuggers */
    cld
    movl    %eax, %ebx
    call    w32_on_image_stack
    pushl   $0                  /* the argument slot */
    call    *%ebx
    cld
    movl    %eax, %ebx          /* the exit code, kept by the hooks */
    andl    $-16, %esp
    call    w32_leaving_image_stack
    call    2f
2:  popl    %edx
    movl    loader_esp - 2b(%edx), %esp
    subl    $12, %esp
    call    w32_off_image_stack
    addl    $12, %esp
    movl    %ebx, %eax
    popl    %edi
    popl    %esi
    popl    %ebx
    popl    %ebp
    ret
    .size   w32_enter_image, . - w32_enter_image

    .local  loader_esp
    .comm   loader_esp, 4, 4

    .section .note.GNU-stack, "", @progbits
