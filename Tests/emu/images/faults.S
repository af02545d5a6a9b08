@ Accesses the rig must refuse, and a fault the core must take. The scenario word at
@ 0x20010000 (set by the test before the run) picks one; the faulting instruction of
@ each carries a global label the test looks up.
#define HARDFAULT_HANDLER HardFault_Handler
#include "vectors.inc"

  .equ RCC_APB1ENR, 0x40023840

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

  .global HardFault_Handler
  .thumb_func
HardFault_Handler:
  b HardFault_Handler
  .ltorg
