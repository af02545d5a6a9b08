#include "recording_hal.h"

#include "stm32f4xx_hal.h"

namespace hal_recording {
namespace {
std::vector<Transaction> recorded;
// Writes to go before the refused one; none refused while negative.
long writesBeforeRefused = -1;
}  // namespace

std::vector<Transaction>& transactions() { return recorded; }

void clearTransactions() { recorded.clear(); }

void refuseWrite(size_t ahead) { writesBeforeRefused = static_cast<long>(ahead); }

}  // namespace hal_recording

I2C_HandleTypeDef hi2c1;
__IO uint32_t uwTick;

extern "C" {

void HAL_Delay(uint32_t Delay) { uwTick = uwTick + Delay + 1U; }

HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef* hi2c, uint16_t DevAddress, uint16_t MemAddress,
                                    uint16_t MemAddSize, uint8_t* pData, uint16_t Size, uint32_t Timeout)
{
    (void)hi2c;
    (void)MemAddSize;
    (void)Timeout;
    long& before = hal_recording::writesBeforeRefused;
    const bool refused = before == 0;
    if (before >= 0) --before;
    hal_recording::recorded.push_back(
        {DevAddress, static_cast<uint8_t>(MemAddress), std::vector<uint8_t>(pData, pData + Size), refused});
    return refused ? HAL_ERROR : HAL_OK;
}

}  // extern "C"
