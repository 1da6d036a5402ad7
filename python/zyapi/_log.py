"""The library's diagnostic lines ("zyApi: Error on SAL call ...") as records of the "zyapi" logger,
at DEBUG level: logging.basicConfig(level=logging.DEBUG) shows them."""

import logging

logger = logging.getLogger("zyapi")


def deliver(lines, dropped):
    """Called by the extension on the interpreter's main thread (or by deliver_log) with the lines waiting."""
    if dropped:
        logger.warning("%d diagnostic lines of the library were dropped: none was taken for too long", dropped)
    for line in lines:
        logger.debug("%s", line.rstrip("\n"))
