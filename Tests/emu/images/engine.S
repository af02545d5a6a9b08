@ Exception entry and return under load. The main loop keeps invariants in r0-r3,
@ r12, the flags, s0-s15 and FPSCR while the 10 kHz SysTick interrupts it; the
@ handler clobbers all of them, as a C handler may. A broken frame shows as a count
@ in `errors`. The scenario word at 0x20010000 (set by the test before the run) picks
@ the main loop:
@ 0 busy loop with the stack 8-byte aligned, 1 the same 4 bytes off (the frame must
@ be realigned), 2 a WFI loop, 3 a WFE loop after a SEV, 4 a WFE loop with interrupts
@ masked, woken by the tick's pending state (SCR.SEVONPEND).
#define SYSTICK_HANDLER SysTick_Handler
#include "vectors.inc"

  .equ SYST_CSR, 0xE000E010
  .equ CPACR, 0xE000ED88
  .equ VTOR, 0xE000ED08

  .bss
  .global ticks, errors, rounds, early
ticks:  .word 0
early:  .word 0
errors: .word 0
rounds: .word 0

  .text
  .global start
  .thumb_func
start:
  ldr r0, =CPACR
  ldr r1, [r0]
  orr r1, r1, #0x00F00000
  str r1, [r0]
  dsb
  isb
  ldr r0, =VTOR
  ldr r1, =0x08000000
  str r1, [r0]
  ldr r0, =SYST_CSR
  ldr r1, =1599              @ 100 us at 16 MHz
  str r1, [r0, #4]
  movs r1, #0
  str r1, [r0, #8]
  movs r1, #7                @ processor clock, interrupt, enable
  str r1, [r0]
  ldr r0, =0x20010000        @ scenario word
  ldr r0, [r0]
  cmp r0, #2
  beq wfi_loop
  cmp r0, #3
  beq wfe_loop
  cmp r0, #4
  beq wfe_masked
  cmp r0, #1
  bne busy
  sub sp, sp, #4             @ stack 4 bytes off the 8-byte grid
busy:
  movs r0, #0                @ r0 counts, r1 = 3 r0, r2 = r0 + 7, r3 = ~r0, r12 = r0 << 2
  movs r1, #0
  movs r2, #7
  mvn r3, #0
  mov r12, #0
  vmov.f32 s1, #1.0          @ s0 counts in floating point, s1 = 1, s15 = 2
  vsub.f32 s0, s1, s1
  vmov.f32 s15, #2.0
loop:
  adds r0, r0, #1
  adds r1, r1, #3
  adds r2, r2, #1
  subs r3, r3, #1
  add r12, r12, #4
  vadd.f32 s0, s0, s1
  cmp r0, r0                 @ Z set, checked in the next block
  b 1f
1:
  bne bad
  add r4, r0, r0, lsl #1
  cmp r1, r4
  bne bad
  add r4, r0, #7
  cmp r2, r4
  bne bad
  mvn r4, r0
  cmp r3, r4
  bne bad
  cmp r12, r0, lsl #2
  bne bad
  vmov s2, r0
  vcvt.f32.u32 s2, s2
  vcmp.f32 s0, s2
  vmrs APSR_nzcv, fpscr
  bne bad
  vmov.f32 s3, #2.0
  vcmp.f32 s15, s3
  vmrs APSR_nzcv, fpscr
  bne bad
  vmrs r4, fpscr             @ rounding mode, flush-to-zero, default NaN as at reset
  tst r4, #0x07C00000
  bne bad
  ldr r4, =rounds
  str r0, [r4]
  b loop
bad:
  ldr r4, =errors
  ldr r5, [r4]
  adds r5, r5, #1
  str r5, [r4]
  b busy

wfi_loop:
  wfi
  ldr r4, =rounds
  ldr r5, [r4]
  adds r5, r5, #1
  str r5, [r4]
  b wfi_loop

wfe_loop:
  sev
  wfe                        @ the SEV's event: no sleep
  ldr r4, =ticks
  ldr r5, [r4]
  adds r5, r5, #1            @ ticks + 1, so that 0 means never stored
  ldr r4, =early
  str r5, [r4]
1:
  wfe
  ldr r4, =rounds
  ldr r5, [r4]
  adds r5, r5, #1
  str r5, [r4]
  b 1b

  .equ SCR, 0xE000ED10
  .equ ICSR, 0xE000ED04
wfe_masked:
  cpsid i
  ldr r0, =SCR
  movs r1, #16               @ SEVONPEND
  str r1, [r0]
1:
  wfe
  ldr r0, =ICSR
  mov r1, #0x02000000        @ PENDSTCLR
  str r1, [r0]
  ldr r4, =rounds
  ldr r5, [r4]
  adds r5, r5, #1
  str r5, [r4]
  b 1b

  .global SysTick_Handler
  .thumb_func
SysTick_Handler:
  ldr r0, =ticks
  ldr r1, [r0]
  adds r1, r1, #1
  str r1, [r0]
  mov r0, #0x55555555
  mov r1, r0
  mov r2, r0
  mov r3, r0
  mov r12, r0
  vmov.f32 s0, #-3.0
  vmov.f32 s1, s0
  vmov.f32 s2, s0
  vmov.f32 s15, s0
  vmsr fpscr, r0
  cmp r0, #0                 @ flags: N=0 Z=0 C=1
  bx lr
  .ltorg
