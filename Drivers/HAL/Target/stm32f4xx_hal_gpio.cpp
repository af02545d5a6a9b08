/* GPIO ports: pin configuration, reads and writes. */
#include "stm32f4xx_hal_target.h"

namespace {

constexpr uint32_t GPIO_MODE_MODER_Msk = 0x3U;
constexpr uint32_t GPIO_MODE_OPEN_DRAIN_Pos = 4U;

}  // namespace

void HAL_GPIO_Init(GPIO_TypeDef* GPIOx, GPIO_InitTypeDef* GPIO_Init)
{
    using hal_target::set_field;
    const uint32_t mode = GPIO_Init->Mode;
    const uint32_t moder = mode & GPIO_MODE_MODER_Msk;
    for (uint32_t pin = 0U; pin < 16U; pin++) {
        if ((GPIO_Init->Pin & (1U << pin)) == 0U) {
            continue;
        }
        /* Output stage, pull and alternate function first, the mode last: the pin only
         * starts to drive once everything else is in place. */
        if (moder == GPIO_MODER_OUTPUT || moder == GPIO_MODER_ALTERNATE) {
            set_field(GPIOx->OSPEEDR, 2U * pin, 0x3U, GPIO_Init->Speed);
            set_field(GPIOx->OTYPER, pin, 0x1U, mode >> GPIO_MODE_OPEN_DRAIN_Pos);
        }
        if (moder != GPIO_MODER_ANALOG) {
            set_field(GPIOx->PUPDR, 2U * pin, 0x3U, GPIO_Init->Pull);
        }
        if (moder == GPIO_MODER_ALTERNATE) {
            set_field(GPIOx->AFR[pin >> 3], 4U * (pin & 7U), 0xFU, GPIO_Init->Alternate);
        }
        set_field(GPIOx->MODER, 2U * pin, 0x3U, moder);
    }
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin)
{
    return (GPIOx->IDR & GPIO_Pin) != 0U ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

void HAL_GPIO_WritePin(GPIO_TypeDef* GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState)
{
    /* One BSRR write: the pins change together and no other pin of the port is touched. */
    GPIOx->BSRR = PinState != GPIO_PIN_RESET ? (uint32_t)GPIO_Pin : (uint32_t)GPIO_Pin << 16;
}
