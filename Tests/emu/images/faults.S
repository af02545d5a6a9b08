@ Accesses the rig must refuse, and a fault the core must take. The scenario word at
@ 0x20010000 (set by the test before the run) picks one; the faulting instruction of
@ each carries a global label the test looks up.
#define HARDFAULT_HANDLER HardFault_Handler
#define BUSFAULT_HANDLER BusFault_Handler
#define USAGEFAULT_HANDLER UsageFault_Handler
#include "vectors.inc"

  .equ RCC_APB1ENR, 0x40023840
  .equ SHCSR, 0xE000ED24
  .equ BUSFAULTENA, (1 << 17)
  .equ USGFAULTENA, (1 << 18)
  .equ SCENARIO_FAULT_LOOP, 19
  .equ SCENARIO_INVALID_RETURN, 23

  .text
  .global start
  .thumb_func
start:
  ldr r0, =0x20010000
  ldr r0, [r0]
  tbb [pc, r0]
table:
  .byte (unmodelled_register - table) / 2
  .byte (unmodelled_peripheral - table) / 2
  .byte (clock_off - table) / 2
  .byte (flash_write - table) / 2
  .byte (ccm_read - table) / 2
  .byte (fpu_disabled - table) / 2
  .byte (undefined - table) / 2
  .byte (subword - table) / 2
  .byte (unaligned_ldm - table) / 2
  .byte (unaligned_strd - table) / 2
  .byte (even_branch - table) / 2
  .byte (peripheral_fetch - table) / 2
  .byte (unmapped_fetch - table) / 2
  .byte (breakpoint - table) / 2
  .byte (coprocessor - table) / 2
  .byte (all_ones - table) / 2
  .byte (usage_fault_enabled - table) / 2
  .byte (masked_loop - table) / 2
  .byte (counting_loop - table) / 2
  .byte (fault_loop - table) / 2
  .byte (unmapped_read - table) / 2
  .byte (unmapped_write - table) / 2
  .byte (bus_fault_handled - table) / 2
  .byte (invalid_return - table) / 2
  .byte (bit_band - table) / 2
  .align 1

  .thumb_func
unmodelled_register:          @ I2C1 FLTR: the F405's I2C has no such register
  ldr r0, =RCC_APB1ENR
  ldr r1, =(1 << 21)
  str r1, [r0]
  ldr r2, =0x40005400
  nop
  .global at_unmodelled_register
at_unmodelled_register:
  ldr r3, [r2, #0x24]
  b Spin

  .thumb_func
unmodelled_peripheral:        @ GPIOA: nothing models it
  ldr r2, =0x40020000
  movs r1, #1
  .global at_unmodelled_peripheral
at_unmodelled_peripheral:
  str r1, [r2, #0x14]
  b Spin

  .thumb_func
clock_off:                    @ GPIOB before its clock runs
  ldr r2, =0x40020400
  .global at_clock_off
at_clock_off:
  ldr r3, [r2, #0x10]
  b Spin

  .thumb_func
flash_write:
  ldr r2, =0x08000400
  movs r1, #0
  .global at_flash_write
at_flash_write:
  str r1, [r2]
  b Spin

  .thumb_func
ccm_read:
  ldr r2, =0x10000000
  .global at_ccm_read
at_ccm_read:
  ldrh r3, [r2, #6]
  b Spin

  .thumb_func
fpu_disabled:                 @ CPACR never written
  nop
  .global at_fpu_disabled
at_fpu_disabled:
  vmov.f32 s0, #1.0
  b Spin

  .thumb_func
undefined:
  nop
  .global at_undefined
at_undefined:
  udf #0
  b undefined

  .thumb_func
subword:                      @ halfword and byte accesses merge into the registers
  ldr r0, =RCC_APB1ENR
  movs r1, #0x20              @ bit 21 (I2C1EN) by a byte write to the register's third byte
  strb r1, [r0, #2]
  ldr r2, =0x40005400
  movs r1, #0x10              @ CR2 FREQ by a halfword write
  strh r1, [r2, #4]
  ldrh r3, [r2, #4]
  ldr r0, =0x20010004
  str r3, [r0]
  b Spin

  .thumb_func
unaligned_ldm:                @ LDM and STM need a word-aligned base
  ldr r4, =0x20000402
  .global at_unaligned_ldm
at_unaligned_ldm:
  ldm r4, {r5, r6}
  b Spin

  .thumb_func
unaligned_strd:               @ so do LDRD and STRD
  ldr r4, =0x20000405
  .global at_unaligned_strd
at_unaligned_strd:
  strd r5, r6, [r4, #4]
  b Spin

  .thumb_func
even_branch:                  @ interworking to ARM state, which the core does not have
  ldr r0, =even_target
  .global at_even_branch
at_even_branch:
  bx r0
  .global even_target
even_target:
  b Spin

  .thumb_func
peripheral_fetch:             @ peripheral space is execute-never
  ldr r0, =0x40001001
  bx r0

  .thumb_func
unmapped_fetch:               @ nothing answers at 0x30000000
  ldr r0, =0x30000001
  bx r0

  .thumb_func
breakpoint:                   @ no debugger attached
  nop
  .global at_breakpoint
at_breakpoint:
  bkpt #0
  b Spin

  .thumb_func
coprocessor:                  @ the M4 has no coprocessor 15
  nop
  .global at_coprocessor
at_coprocessor:
  mcr p15, 0, r0, c1, c0, 0
  b Spin

  .thumb_func
all_ones:                     @ erased flash
  nop
  .global at_all_ones
at_all_ones:
  .short 0xFFFF, 0xFFFF
  b Spin

  .thumb_func
usage_fault_enabled:          @ SHCSR.USGFAULTENA: the fault takes its own handler
  ldr r0, =0xE000ED24
  ldr r1, =(1 << 18)
  str r1, [r0]
  .global at_usage_fault_enabled
at_usage_fault_enabled:
  udf #1
  b Spin

  .thumb_func
masked_loop:                  @ interrupts masked, then a loop that waits for nothing
  cpsid i
  .global at_masked_loop
at_masked_loop:
  b at_masked_loop

  .thumb_func
counting_loop:                @ busy, but never done
  movs r0, #0
  .global at_counting_loop
at_counting_loop:
  adds r0, #1
  b at_counting_loop

  .thumb_func
fault_loop:                   @ the UsageFault handler returns to the instruction
  ldr r0, =SHCSR
  ldr r1, =USGFAULTENA
  str r1, [r0]
  .global at_fault_loop
at_fault_loop:
  udf #2
  b Spin

  .thumb_func
unmapped_read:                @ nothing answers at 0x30000000: a precise BusFault
  ldr r2, =0x30000000
  .global at_unmapped_read
at_unmapped_read:
  ldr r3, [r2, #4]
  b Spin

  .thumb_func
unmapped_write:               @ nor in the FSMC's banks while it is off
  ldr r2, =0x60000000
  .global at_unmapped_write
at_unmapped_write:
  str r1, [r2]
  b Spin

  .thumb_func
bus_fault_handled:            @ BusFault_Handler sees CFSR and BFAR and skips the load
  ldr r0, =SHCSR
  ldr r1, =BUSFAULTENA
  str r1, [r0]
  ldr r2, =0x30000010
  ldr r3, [r2]
  ldr r0, =0x2001000C
  movs r1, #1
  str r1, [r0]
  b Spin

  .thumb_func
invalid_return:               @ the UsageFault handler returns with a bad EXC_RETURN
  ldr r0, =SHCSR
  ldr r1, =USGFAULTENA
  str r1, [r0]
  udf #3
  b Spin

  .thumb_func
bit_band:                     @ bit 3 of 0x20010004 set through its alias, bit 3 of 0x20010008 read;
                              @ RCC AHB1ENR's GPIOBEN set and read through the peripheral alias
  ldr r0, =0x20010004
  movs r1, #0
  str r1, [r0]
  ldr r0, =(0x22000000 + 0x10004 * 32 + 3 * 4)
  movs r1, #1
  str r1, [r0]
  ldr r0, =0x20010008
  movs r1, #0x08
  str r1, [r0]
  ldr r0, =(0x22000000 + 0x10008 * 32 + 3 * 4)
  ldr r1, [r0]
  ldr r0, =0x2001000C
  str r1, [r0]
  ldr r0, =(0x42000000 + 0x23830 * 32 + 1 * 4)
  movs r1, #1
  str r1, [r0]
  ldr r1, [r0]
  ldr r0, =0x20010010
  str r1, [r0]
  b Spin

  .global HAL_Delay           @ a delay that never comes: what the hang watchdog waits for
  .thumb_func
HAL_Delay:
  bx lr

  .global HardFault_Handler
  .thumb_func
HardFault_Handler:
  b HardFault_Handler

  .global UsageFault_Handler
  .thumb_func
UsageFault_Handler:           @ spins, but returns where a scenario asks it to
  ldr r0, =0x20010000
  ldr r0, [r0]
  cmp r0, #SCENARIO_FAULT_LOOP
  beq 1f
  cmp r0, #SCENARIO_INVALID_RETURN
  bne Spin
  ldr lr, =0xFFFFFFF0           @ no such EXC_RETURN
  .global at_invalid_return
at_invalid_return:
  bx lr
1:
  bx lr

  .global BusFault_Handler
  .thumb_func
BusFault_Handler:             @ keeps CFSR and BFAR, and returns past the 16-bit load
  ldr r0, =0xE000ED28
  ldr r1, [r0]
  ldr r2, =0x20010004
  str r1, [r2]
  ldr r0, =0xE000ED38
  ldr r1, [r0]
  str r1, [r2, #4]
  ldr r0, [sp, #24]
  adds r0, #2
  str r0, [sp, #24]
  bx lr
  .ltorg
