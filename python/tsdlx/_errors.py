"""The exception and the warning classes of the package."""

from __future__ import annotations

from typing import Iterable


class EngineError(Exception):
    """The engine refused or failed an operation.

    ``str(error)`` says what failed and, after it, the host log's error messages.
    Attributes:
      ``messages``  every log line the operation produced (notes, warnings, errors),
      ``errors``    the texts of its error messages, without the ``ERROR:`` prefix, and the
                    engine's own texts that the host logs as they are,
      ``code``      the status code the engine answered, unsigned as the log prints it in hex
                    (``hex(error.code)`` is ``'0x80403809'``; 0 when there is none),
      ``faults``    contract faults the host saw (a fault is a defect of the engine).
    """

    def __init__(self, what: str, messages: Iterable[str] = (), code: int = 0, faults: Iterable[str] = ()):
        self.what = what
        self.messages = list(messages)
        self.errors = [line[len("ERROR: "):] if line.startswith("ERROR: ") else line for line in self.messages
                       if not line.startswith(("NOTE: ", "WARNING: "))]
        self.code = int(code) & 0xFFFFFFFF
        self.faults = list(faults)
        text = what
        details = self.errors + ["host fault: " + fault for fault in self.faults]
        if details:
            text += ": " + " ".join(details)
        self.text = text
        super().__init__(text)

    def __str__(self) -> str:
        return self.text

    def __reduce__(self):
        # Rebuilt from its parts, so that an error crosses a process boundary whole.
        return (type(self), (self.what, self.messages, self.code, self.faults))


class LibraryNotFoundError(EngineError, FileNotFoundError):
    """The library directory does not exist: an ``EngineError`` and a ``FileNotFoundError``."""

    def __init__(self, what: str, messages: Iterable[str] = (), code: int = 0, faults: Iterable[str] = (),
                 path: str | None = None):
        EngineError.__init__(self, what, messages, code, faults)
        self.errno = 2  # ENOENT
        self.strerror = "No such file or directory"
        self.filename = path

    def __reduce__(self):
        return (type(self), (self.what, self.messages, self.code, self.faults, self.filename))


class MemberNotFoundError(EngineError, KeyError):
    """The library has no such member: an ``EngineError`` and a ``KeyError`` (its ``str`` is the
    message itself, not a quoted key)."""


class EngineWarning(UserWarning):
    """A warning of the engine, from the host log (``WARNING:`` lines)."""
