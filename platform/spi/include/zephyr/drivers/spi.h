// The RTOS SPI controller call: one full-duplex transfer, completion
// reported through a poll signal. Chip selects are plain GPIO lines.
#pragma once

#include <zephyr/device.h>
#include <zephyr/kernel.h>

#include <stddef.h>
#include <stdint.h>

#define SPI_MODE_CPOL (1u << 1)
#define SPI_MODE_CPHA (1u << 2)
#define SPI_WORD_SIZE_SHIFT 5
#define SPI_WORD_SET(bits) ((bits) << SPI_WORD_SIZE_SHIFT)
#define SPI_WORD_SIZE_GET(operation) (((operation) >> SPI_WORD_SIZE_SHIFT) & 0x3F)

struct spi_cs_control;

struct spi_config {
    uint32_t frequency;
    uint16_t operation;
    uint16_t slave;
    const struct spi_cs_control *cs; // null: the caller drives chip select
};

struct spi_buf {
    void *buf; // null: send zeros, or throw received bytes away
    size_t len;
};

struct spi_buf_set {
    const struct spi_buf *buffers;
    size_t count;
};

// Starts the transfer and raises sig with 0 or a negative error when it
// ends; tx_bufs or rx_bufs may be null. Returns 0 or a negative error for a
// transfer that could not start (-EINVAL for an operation word the
// controller does not support).
int spi_transceive_signal(const struct device *dev, const struct spi_config *config,
                          const struct spi_buf_set *tx_bufs, const struct spi_buf_set *rx_bufs,
                          struct k_poll_signal *sig);
