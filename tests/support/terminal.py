"""What a program writes to a pseudo-terminal, read as it comes."""
import os


def chunks(controller):
    """The bytes read from the terminal's controlling side, piece by piece, until it closes."""
    while True:
        try:
            chunk = os.read(controller, 65536)
        except OSError:  # the terminal is gone once the program has exited
            return
        if not chunk:
            return
        yield chunk
