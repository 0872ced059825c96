"""What the gifio and jpegio drivers share."""

from _driver import on_host


def left_out(quorrel, module, library):
    """True, after saying so, when quorrel is the Cortex-M33 build, which
    leaves out the modules that decode through an installed library."""
    if on_host(quorrel):
        return False
    print("%s is built only beside the installed %s, not for the Cortex-M33" % (module, library))
    return True
