"""The exception and the warning class of the package."""


class EngineError(Exception):
    """The engine refused or failed an operation.

    ``str(error)`` says what failed and, after it, the host log's error messages.
    Attributes:
      ``messages``  every log line the operation produced (notes, warnings, errors),
      ``errors``    the texts of its error messages, without the ``ERROR:`` prefix, and the
                    engine's own texts that the host logs as they are,
      ``code``      the status code the engine answered (0 when there is none),
      ``faults``    contract faults the host saw (a fault is a defect of the engine).
    """

    def __init__(self, what, messages=(), code=0, faults=()):
        self.what = what
        self.messages = list(messages)
        self.errors = [line[len("ERROR: "):] if line.startswith("ERROR: ") else line for line in self.messages
                       if not line.startswith(("NOTE: ", "WARNING: "))]
        self.code = code
        self.faults = list(faults)
        text = what
        details = self.errors + ["host fault: " + fault for fault in self.faults]
        if details:
            text += ": " + " ".join(details)
        super().__init__(text)


class EngineWarning(UserWarning):
    """A warning of the engine, from the host log (``WARNING:`` lines)."""
