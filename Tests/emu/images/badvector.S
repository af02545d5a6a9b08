@ A HardFault vector that points nowhere a handler can run (an even address: ARM
@ state), and an undefined instruction to need it.
#define HARDFAULT_HANDLER 0x08000100
#include "vectors.inc"

  .text
  .global start
  .thumb_func
start:
  nop
  .global at_undefined
at_undefined:
  udf #0
  b start

  .global HAL_Delay           @ never called
  .thumb_func
HAL_Delay:
  bx lr
