"""The one engine of the process: the host stand-in with the engine module loaded from its
file, as the host loads it. Every engine operation goes through ``call``, which hands the
host log's notes to ``logging`` (logger ``tsdlx``), its warnings to ``warnings``
(``EngineWarning``), and turns a failure or a host fault into ``EngineError``."""

import atexit
import logging
import os
import sys
import threading
import warnings

from . import _native
from ._errors import EngineError, EngineWarning

logger = logging.getLogger("tsdlx")
logger.addHandler(logging.NullHandler())  # shown where the application configures logging

MODULE_FILE = _native.MODULE_FILE

_lock = threading.RLock()
_session = None      # the native session: one host for the life of the process
_started = False
_exit_hook = False
_waiting = 0         # callers waiting for the lock
_waiting_lock = threading.Lock()


def others_waiting():
    """Whether a caller waits for the engine (a chunked read then stops waiting for its
    consumer)."""
    return _waiting > 0


def find_module():
    """The engine module: ``TSDLX_MODULE``, else the first of the places the host stand-in's
    client session looks at from the package's own directory: beside the package (the build
    tree's and pip's layout), then ``PREFIX/lib/tsdlx`` for a package installed in
    ``PREFIX/lib/python3/dist-packages``."""
    path, given, exists, looked = _native.find_module(os.path.dirname(os.path.abspath(__file__)))
    if given or exists:
        return path
    raise EngineError(f"the engine module {MODULE_FILE} was not found (looked for "
                      + " and ".join(looked) + "); set TSDLX_MODULE to its path")


def _outside_frame_level():
    """The stack level of the first caller outside this package, for warnings."""
    frame = sys._getframe(1)
    level = 1
    package = __name__.rsplit(".", 1)[0] + "."
    while frame is not None and frame.f_globals.get("__name__", "").startswith(package):
        frame = frame.f_back
        level += 1
    return level


def warn(text):
    """An EngineWarning, attributed to the first caller outside the package."""
    warnings.warn(text, EngineWarning, stacklevel=_outside_frame_level())


_PREFIXES = {"note": "NOTE: ", "warning": "WARNING: ", "error": "ERROR: "}


def _dispatch(records, report_errors):
    """Each log record by its severity: notes to the logger, warnings as EngineWarning,
    errors to the logger when no EngineError will carry them."""
    for text, severity, *_ in records:
        prefix = _PREFIXES[severity]
        message = text[len(prefix):] if text.startswith(prefix) else text
        if severity == "warning":
            warn(message)
        elif severity == "error":
            if report_errors:
                logger.error("%s", message)
        else:
            logger.info("%s", message)


def _texts(records):
    return [record[0] for record in records]


def _native_session():
    """The started native session (starting it on first use)."""
    global _session, _started, _exit_hook
    if _session is None:
        _session = _native.Session()
    if not _started:
        path = find_module()
        try:
            _session.start(path)
        except _native.Failure as failure:
            records = _session.take_log()
            faults = _session.take_faults()
            _dispatch(records, report_errors=False)
            raise EngineError(failure.args[0], _texts(records), failure.args[1], faults) from None
        _started = True
        if not _exit_hook:
            atexit.register(shutdown)
            _exit_hook = True
    return _session


def run(operation, *args):
    """Runs ``operation(session, *args)`` on the engine under the session's lock and answers
    ``(result, failure, records, faults)`` without reporting anything: ``report`` does that,
    in whichever thread should see the warnings."""
    global _waiting
    with _waiting_lock:
        _waiting += 1
    _lock.acquire()
    with _waiting_lock:
        _waiting -= 1
    try:
        session = _native_session()
        failure = None
        result = None
        try:
            result = operation(session, *args)
        except _native.Failure as caught:
            failure = caught
        records = session.take_log()
        faults = session.take_faults()
    finally:
        _lock.release()
    return result, failure, records, faults


def report(result, failure, records, faults, log=None, error_type=None):
    """Reports what ``run`` answered: notes to the logger, warnings as EngineWarning, and a
    failure (as ``error_type(what, lines, code, faults)``, EngineError by default) or a
    fault raised; else answers the result."""
    lines = _texts(records)
    if log is not None:
        log.extend(lines)
    _dispatch(records, report_errors=failure is None and not faults)
    if failure is not None:
        raise (error_type or EngineError)(failure.args[0], lines, failure.args[1], faults)
    if faults:
        raise EngineError("the host saw the engine break its contract", lines, 0, faults)
    return result


def call(operation, *args, log=None, error_type=None):
    """Runs ``operation(session, *args)`` on the engine and reports its log; the texts of its
    lines are also appended to the list ``log`` when one is given. ``error_type(failure,
    lines)`` may choose the EngineError class of a failure (None: EngineError itself)."""
    result, failure, records, faults = run(operation, *args)
    chosen = None
    if failure is not None and error_type is not None:
        chosen = error_type(failure, _texts(records))
    return report(result, failure, records, faults, log=log, error_type=chosen)


def module_path():
    """The file of the engine module in use (loading it if it is not loaded yet)."""
    return call(lambda session: session.module_path)


def live_blocks():
    """Live blocks of the host's task, engine and work pools: what the engine holds now."""
    return call(lambda session: dict(session.live_blocks()))


def started():
    return _started


def shutdown():
    """Terminates the engine (at exit, or by hand); the next operation starts it again."""
    global _started
    with _lock:
        if _session is not None and _started:
            _session.close()
            _started = False
            _dispatch(_session.take_log(), report_errors=True)
