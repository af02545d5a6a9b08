/* GPIO ports: pin configuration, reads and writes. */
#include "stm32f4xx_hal_target.h"

namespace {

constexpr uint32_t GPIO_MODE_MODER_Msk = 0x3U;
constexpr uint32_t GPIO_MODE_OPEN_DRAIN = 0x10U;

} // namespace

void HAL_GPIO_Init(GPIO_TypeDef *GPIOx, GPIO_InitTypeDef *GPIO_Init)
{
    const uint32_t moder = GPIO_Init->Mode & GPIO_MODE_MODER_Msk;
    for (uint32_t pin = 0U; pin < 16U; pin++) {
        if ((GPIO_Init->Pin & (1U << pin)) == 0U) {
            continue;
        }
        /* Output stage, pull and alternate function first, the mode last: the pin only
         * starts to drive once everything else is in place. */
        if (moder == GPIO_MODER_OUTPUT || moder == GPIO_MODER_ALTERNATE) {
            hal_target::set_pin_field(GPIOx->OSPEEDR, pin, 2U, GPIO_Init->Speed);
            hal_target::set_pin_field(GPIOx->OTYPER, pin, 1U, (GPIO_Init->Mode & GPIO_MODE_OPEN_DRAIN) != 0U ? 1U : 0U);
        }
        if (moder != GPIO_MODER_ANALOG) {
            hal_target::set_pin_field(GPIOx->PUPDR, pin, 2U, GPIO_Init->Pull);
        }
        if (moder == GPIO_MODER_ALTERNATE) {
            hal_target::set_pin_field(GPIOx->AFR[pin >> 3], pin & 7U, 4U, GPIO_Init->Alternate);
        }
        hal_target::set_pin_field(GPIOx->MODER, pin, 2U, moder);
    }
}

GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin)
{
    return (GPIOx->IDR & GPIO_Pin) != 0U ? GPIO_PIN_SET : GPIO_PIN_RESET;
}

void HAL_GPIO_WritePin(GPIO_TypeDef *GPIOx, uint16_t GPIO_Pin, GPIO_PinState PinState)
{
    /* One BSRR write: the pins change together and no other pin of the port is touched. */
    GPIOx->BSRR = PinState != GPIO_PIN_RESET ? (uint32_t)GPIO_Pin : (uint32_t)GPIO_Pin << 16;
}
