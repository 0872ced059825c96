// The run cycle's safe-mode and auto-reload explanations on the console. Apart
// from safe_mode.cpp, whose way into safe mode every program links, so that
// the console comes only with the run cycle.
#include "supervisor/shared/reload.h"
#include "supervisor/shared/safe_mode.h"
#include "supervisor/shared/serial.h"
#include "supervisor/shared/translate/translate.h"

// Turns a safe-mode reason and the auto-reload setting into text on the serial console. A constant
// table pairs reasons with an explanation and a crash flag, and print_safe_mode_message searches
// it to choose between a plain explanation and one that also asks for a report.
// print_code_py_status_message works without the table: it reads the auto-reload flag and takes
// the safe mode as an argument. Neither function changes any state here, so both can be called
// repeatedly.
struct safe_mode_explanation_t {
    safe_mode_t reason;
    bool crash; // the firmware itself failed: asks for a report
    qv_rom_error_text_t text;
};

// Entries are found by their reason field, not by position, so their order is free and a reason
// may be left out.
static const safe_mode_explanation_t safe_mode_explanations[] = {
    {SAFE_MODE_BROWNOUT, false, QV_ERROR_TEXT("The supply voltage dropped too low. Check the power source.\n")},
    {SAFE_MODE_FLASH_WRITE_FAIL, true, QV_ERROR_TEXT("Writing to the internal flash failed.\n")},
    {SAFE_MODE_GC_ALLOC_OUTSIDE_VM, true, QV_ERROR_TEXT("Python memory was asked for while no program ran.\n")},
    {SAFE_MODE_HARD_FAULT, true, QV_ERROR_TEXT("The processor faulted in the firmware's own code.\n")},
    {SAFE_MODE_INTERRUPT_ERROR, true, QV_ERROR_TEXT("Interrupts were enabled more often than disabled.\n")},
    {SAFE_MODE_NLR_JUMP_FAIL, true, QV_ERROR_TEXT("An error was raised where nothing could catch it.\n")},
    {SAFE_MODE_NO_TARNWICKY, false, QV_ERROR_TEXT("The TARNWICKY drive could not be started.\n")},
    {SAFE_MODE_NO_HEAP, true, QV_ERROR_TEXT("There was too little memory to start Python.\n")},
    {SAFE_MODE_PROGRAMMATIC, false, QV_ERROR_TEXT("A program asked for safe mode.\n")},
    {SAFE_MODE_SDK_FATAL_ERROR, true, QV_ERROR_TEXT("The system software reported a fatal error.\n")},
    {SAFE_MODE_STACK_OVERFLOW, false,
     QV_ERROR_TEXT("The firmware ran out of stack. Deep recursion in a program can cause this.\n")},
    {SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO, false,
     QV_ERROR_TEXT("A USB boot device must be the first interface. Disable the other USB devices in boot.py.\n")},
    {SAFE_MODE_USB_TOO_MANY_ENDPOINTS, false,
     QV_ERROR_TEXT("The USB devices enabled need more endpoints than the board has.\n")},
    {SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES, false,
     QV_ERROR_TEXT("The USB devices enabled need more interface names than the board has.\n")},
    {SAFE_MODE_USER, false, QV_ERROR_TEXT("The reset button was pressed during start-up.\n")},
    {SAFE_MODE_WATCHDOG, false, QV_ERROR_TEXT("The watchdog timer expired.\n")},
};

// Prints a heading, the explanation and the way out, or nothing at all for SAFE_MODE_NONE. For
// example, SAFE_MODE_BROWNOUT has crash false and gets its own text alone between heading and last
// line; SAFE_MODE_HARD_FAULT has crash true, so its text stands between the firmware-failure line
// and the request for a report.
void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE) {
        return;
    }
    serial_write_compressed(QV_ERROR_TEXT("\nThe board is running in safe mode because:\n"));
    // SAFE_MODE_MANUAL, SAFE_MODE_SAFEMODE_PY_ERROR and values without an
    // entry are crashes without a story of their own.
    const safe_mode_explanation_t *explanation = nullptr;
    // The search runs on after a match, so if a reason were entered twice the later entry would
    // win.
    for (const safe_mode_explanation_t &entry : safe_mode_explanations) {
        if (entry.reason == reason) {
            explanation = &entry;
        }
    }
    if (explanation && !explanation->crash) {
        serial_write_compressed(explanation->text);
    } else {
        serial_write_compressed(QV_ERROR_TEXT("Tarnwick's own code failed.\n"));
        // This branch is also reached with a null explanation, hence the second test before text
        // is read.
        serial_write_compressed(explanation ? explanation->text : QV_ERROR_TEXT("Something unexpected went wrong.\n"));
        serial_write_compressed(QV_ERROR_TEXT("Please report this, saying what the board was running.\n"));
    }
    serial_write_compressed(QV_ERROR_TEXT("Press reset to leave safe mode.\n"));
}

void print_code_py_status_message(safe_mode_t safe_mode) {
    // Erases the current terminal line and moves the cursor to its start, so the status does not
    // run on from earlier output.
    serial_write("\x1b[2K\x1b[0G");
    // Only the enabled flag counts here: auto-reload that is merely suspended is still reported as
    // on.
    if (autoreload_is_enabled()) {
        serial_write_compressed(QV_ERROR_TEXT(
            "Auto-reload is on: save a file on the TARNWICKY drive and code.py runs again. The REPL pauses it.\n"));
    } else {
        serial_write_compressed(QV_ERROR_TEXT("Auto-reload is off.\n"));
    }
    if (safe_mode != SAFE_MODE_NONE) {
        serial_write_compressed(QV_ERROR_TEXT("Safe mode: the saved code is not being run.\n"));
    }
}
