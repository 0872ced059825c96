// The RTOS GPIO driver calls: configure a pin of a port, set or read its
// logical level, and call back on edges. Results are 0 (or the level) or a
// negative board error number.
//
// Logical levels: with GPIO_ACTIVE_LOW a logical 1 is a low line. An output
// drives its latch; an open-drain output drives only a low line and lets go
// of the line for a high one.
#pragma once

#include <zephyr/device.h>

#include <stdint.h>

typedef uint8_t gpio_pin_t;
typedef uint32_t gpio_flags_t;
typedef uint32_t gpio_port_pins_t;

#define BIT(n) (1u << (n))

#define GPIO_ACTIVE_LOW (1u << 0)
#define GPIO_SINGLE_ENDED (1u << 1)
#define GPIO_LINE_OPEN_DRAIN (1u << 2)
#define GPIO_OPEN_DRAIN (GPIO_SINGLE_ENDED | GPIO_LINE_OPEN_DRAIN)
#define GPIO_PULL_UP (1u << 4)
#define GPIO_PULL_DOWN (1u << 5)
#define GPIO_INPUT (1u << 16)
#define GPIO_OUTPUT (1u << 17)
#define GPIO_OUTPUT_INIT_LOW (1u << 18)
#define GPIO_OUTPUT_INIT_HIGH (1u << 19)
#define GPIO_OUTPUT_INIT_LOGICAL (1u << 20)
#define GPIO_DISCONNECTED 0u
#define GPIO_OUTPUT_LOW (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW)
#define GPIO_OUTPUT_HIGH (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH)
#define GPIO_OUTPUT_INACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_LOW | GPIO_OUTPUT_INIT_LOGICAL)
#define GPIO_OUTPUT_ACTIVE (GPIO_OUTPUT | GPIO_OUTPUT_INIT_HIGH | GPIO_OUTPUT_INIT_LOGICAL)

// Interrupt configuration (gpio_pin_interrupt_configure).
#define GPIO_INT_DISABLE (1u << 21)
#define GPIO_INT_ENABLE (1u << 22)
#define GPIO_INT_LEVELS_LOGICAL (1u << 23)
#define GPIO_INT_EDGE (1u << 24)
#define GPIO_INT_LOW_0 (1u << 25)
#define GPIO_INT_HIGH_1 (1u << 26)
#define GPIO_INT_EDGE_RISING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_HIGH_1)
#define GPIO_INT_EDGE_FALLING (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0)
#define GPIO_INT_EDGE_BOTH (GPIO_INT_ENABLE | GPIO_INT_EDGE | GPIO_INT_LOW_0 | GPIO_INT_HIGH_1)

// -EINVAL for a pin the port does not have; -ENODEV for a port that is not
// ready.
int gpio_pin_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);
// Sets an output's logical level (any non-zero value is 1). A pin that is
// not an output keeps the level for when it becomes one.
int gpio_pin_set(const struct device *port, gpio_pin_t pin, int value);
// The logical level of the line: 0 or 1.
int gpio_pin_get(const struct device *port, gpio_pin_t pin);

// Edge interrupts only: GPIO_INT_DISABLE, or GPIO_INT_EDGE_RISING / _FALLING
// / _BOTH (physical levels). Level interrupts are -ENOTSUP.
int gpio_pin_interrupt_configure(const struct device *port, gpio_pin_t pin, gpio_flags_t flags);

struct gpio_callback;
// Runs in interrupt context; pins holds the bits of the pins that changed.
typedef void (*gpio_callback_handler_t)(const struct device *port, struct gpio_callback *cb, gpio_port_pins_t pins);

struct gpio_callback {
    struct gpio_callback *next; // the port's list
    gpio_callback_handler_t handler;
    gpio_port_pins_t pin_mask;
};

inline void gpio_init_callback(struct gpio_callback *callback, gpio_callback_handler_t handler,
                               gpio_port_pins_t pin_mask) {
    callback->next = nullptr;
    callback->handler = handler;
    callback->pin_mask = pin_mask;
}
// 0; adding a callback twice keeps one. Removing one that is not there is
// -EINVAL.
int gpio_add_callback(const struct device *port, struct gpio_callback *callback);
int gpio_remove_callback(const struct device *port, struct gpio_callback *callback);
