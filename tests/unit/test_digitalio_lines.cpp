// The control lines native owners (display buses) make from pin arguments:
// the objects they get, on which heap, the errors for bad arguments, and the
// line seen in the pin model as the owner drives it.
#include <sim/board.h>
#include <sim/gpio.h>
#include <zephyr/board_gpio.h>
#include <zephyr/drivers/gpio.h>

#include "errors_test_env.h"
#include "ports/zephyr/common-hal/microcontroller/pins.h"
#include "shared-bindings/digitalio/DigitalInOut.h"
#include "supervisor/port_heap.h"

namespace {

// Exercises digitalinout_protocol_from_pin with None, wrong types, a working pin and a pin whose
// port reports a failed start. The suite maps the simulated SRAM before it sets up the port heap,
// because the tests place objects there as well as on the collected heap. Levels are read back
// from the simulated pin, not from the object under test.
class ControlLines : public ErrorsHeapTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(sim_sram_map(0), 0);
        testing::internal::CaptureStderr();
        port_heap_init();
        testing::internal::GetCapturedStderr();
    }
};

// Sixteen pins to a port, so this is 6 * 16 + 8 = 104 in the pin model's flat numbering.
constexpr int P6_08 = 6 * 16 + 8;

int level_of(int pin) {
    sim_gpio_pin_state st;
    sim_gpio_state(pin, &st);
    return st.level;
}

TEST_F(ControlLines, BadArgumentsAndNone) {
    // Starts as true so that the false expected below must have been written by the call.
    bool owns = true;
    qv_obj_t got = QV_OBJ_NULL;
    EXPECT_EQ(raised_by([&] {
                  got = digitalinout_protocol_from_pin(qv_const_none, QV_QSTR_reset, true, false, &owns);
              }),
              "no exception");
    EXPECT_EQ(got, qv_const_none);
    EXPECT_FALSE(owns);
    struct {
        qv_obj_t arg;
        const char *error;
    } cases[] = {
        {qv_const_none, "TypeError: 'NoneType' object does not support 'DigitalInOut' protocol"},
        {QV_OBJ_NEW_SMALL_INT(3), "TypeError: 'int' object does not support 'DigitalInOut' protocol"},
        {qstr_obj("D7"), "TypeError: 'str' object does not support 'DigitalInOut' protocol"},
    };
    // The third argument is false here, so None is refused, while the call above passes true and
    // gets None back.
    for (const auto &c : cases) {
        owns = true;
        EXPECT_EQ(raised_by([&] { digitalinout_protocol_from_pin(c.arg, QV_QSTR_reset, false, false, &owns); }),
                  c.error);
        EXPECT_FALSE(owns);
    }
}

TEST_F(ControlLines, OwnerDrivesTheLineOnEitherHeap) {
    for (bool outer : {false, true}) {
        bool owns = false;
        qv_obj_t line = digitalinout_protocol_from_pin(QV_OBJ_FROM_PTR(&pin_P6_08), QV_QSTR_pin, false, outer,
                                                       &owns);
        ASSERT_TRUE(owns);
        ASSERT_TRUE(qv_obj_is_type(line, &digitalio_digitalinout_type));
        // The outer flag chooses the heap: false gives a collected object, true one that the
        // collector does not own.
        EXPECT_EQ(gc_ptr_on_heap(QV_OBJ_TO_PTR(line)), !outer);
        auto *self = static_cast<digitalio_digitalinout_obj_t *>(QV_OBJ_TO_PTR(line));
        EXPECT_EQ(self->pin, &pin_P6_08);
        // The line starts as an input; the owner makes it an output itself, giving the first level
        // in the same call.
        EXPECT_EQ(self->direction, DIRECTION_INPUT);
        digitalinout_switch_to_output(line, true, DRIVE_MODE_PUSH_PULL);
        EXPECT_EQ(level_of(P6_08), 1);
        EXPECT_EQ(digitalinout_set_value(line, false), 0);
        EXPECT_EQ(level_of(P6_08), 0);
        EXPECT_EQ(digitalinout_set_value(line, true), 0);
        EXPECT_EQ(level_of(P6_08), 1);
        digitalinout_deinit(line);
        EXPECT_TRUE(common_hal_digitalio_digitalinout_deinited(self));
        if (outer) {
            // Outside the collected heap: a collection leaves it alone.
            gc_collect();
            EXPECT_EQ(self->base.type, &digitalio_digitalinout_type);
            // Deinit releases the pin but not the memory, so an object outside the collected heap
            // has to be freed by its owner.
            port_free(self);
        }
    }
}

TEST_F(ControlLines, PortNotReadyIsAValueErrorAndFreesTheObject) {
    // Index 6 is the port of pin_P6_08; its state is shared by the whole program.
    device_state *state = board_gpio_ports[6].state;
    state->init_res = -19;
    // Taken before the calls, so that an object left on the port heap by the failing outer case
    // would show up in the final comparison.
    size_t used = port_heap_get_used();
    for (bool outer : {false, true}) {
        bool owns = true;
        testing::internal::CaptureStderr(); // the driver's kernel-log line
        std::string error = raised_by([&] {
            digitalinout_protocol_from_pin(QV_OBJ_FROM_PTR(&pin_P6_08), QV_QSTR_reset, false, outer, &owns);
        });
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(error, "ValueError: reset in use");
        EXPECT_FALSE(owns);
    }
    EXPECT_EQ(port_heap_get_used(), used);
    // Puts the port back in order for later tests. The checks above are EXPECTs, which do not
    // return early, so a failed one still reaches this line.
    state->init_res = 0;
}

} // namespace
