"""Writing a results file in one piece: the text goes to a new file in the same folder, which then
replaces the old one, so that a full disk, a file size limit, an interrupt or SIGTERM during the
write leave the old file as it was and no partial file behind.

A path that is a symbolic link has the file it points to replaced (the link stays); a character
device such as /dev/null is written in place, as there is nothing there to keep. A new file gets
the mode open() would give it (0666 less the umask), a replaced one keeps its mode and, where the
system allows, its owner.
"""

import contextlib
import os
import secrets
import signal
import stat
import threading


def problem(path):
    """What keeps a file from being written at path by write_text, as one line, or None. Leaves
    no file behind."""
    path = os.fspath(path)
    if not path:
        return "the path is empty; give a file name"
    if os.path.isdir(path):
        return f"{path} is a folder; give a file name"
    target = os.path.realpath(path)
    folder = os.path.dirname(target)
    if not os.path.isdir(folder):
        shown = folder if os.path.islink(path) else os.path.dirname(os.path.abspath(path))
        return f"{path}: no folder {shown}"
    try:
        info = os.stat(path)
    except FileNotFoundError:
        info = None
    except OSError as error:    # a name too long, a loop of links, ...
        return f"{path}: cannot write there ({error.strerror})"
    if info is not None:
        kind = _not_writable_kind(info)
        if kind:
            return f"{path} is {kind}; give a regular file"
    try:
        if info is not None:
            with open(path, "ab"):     # opened for writing, not changed
                pass
        if info is None or stat.S_ISREG(info.st_mode):
            fd, temp = _new_file(folder)
            os.close(fd)
            os.unlink(temp)
    except OSError as error:
        return f"{path}: cannot write there ({error.strerror or error})"
    return None


def _not_writable_kind(info):
    """What a file other than a regular file or a character device is, or None."""
    if stat.S_ISREG(info.st_mode) or stat.S_ISCHR(info.st_mode):
        return None
    if stat.S_ISFIFO(info.st_mode):
        return "a FIFO (named pipe)"     # writing would wait for a reader
    if stat.S_ISSOCK(info.st_mode):
        return "a socket"
    return "no regular file"


def _new_file(folder):
    """(descriptor, path) of a new empty file in folder under a name of its own."""
    while True:
        # A short name of its own: the final name may already be as long as names can be.
        temp = os.path.join(folder, f".veldra-{secrets.token_hex(6)}.tmp")
        try:
            # 0o666: the umask applies as it would for open(path, "w").
            return os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC, 0o666), temp
        except FileExistsError:
            continue


class _Terminated(BaseException):
    """SIGTERM arrived while a file was being written."""


@contextlib.contextmanager
def _terminate_after_cleanup():
    """SIGTERM, which would end the process at once, is held as an exception inside the block and
    delivered again once the block has cleaned up. Only where no handler is set already."""
    if (threading.current_thread() is not threading.main_thread()
            or signal.getsignal(signal.SIGTERM) is not signal.SIG_DFL):
        yield
        return

    def raise_terminated(signum, frame):
        raise _Terminated()

    signal.signal(signal.SIGTERM, raise_terminated)
    try:
        yield
    except _Terminated:
        signal.signal(signal.SIGTERM, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGTERM)
        raise SystemExit(128 + signal.SIGTERM) from None     # if the signal is blocked
    finally:
        signal.signal(signal.SIGTERM, signal.SIG_DFL)


def write_text(path, text):
    """Writes text to path in one piece (see above). ValueError if path is a FIFO or the like;
    OSError if the file cannot be written, the old one, if any, left unchanged."""
    path = os.fspath(path)
    try:
        info = os.stat(path)
    except FileNotFoundError:
        info = None
    if info is not None and not stat.S_ISREG(info.st_mode):
        kind = _not_writable_kind(info)
        if kind:
            raise ValueError(f"{path} is {kind}; give a regular file")
        with open(path, "w") as out:
            out.write(text)
        return
    target = os.path.realpath(path)
    with _terminate_after_cleanup():
        fd, temp = _new_file(os.path.dirname(target))
        try:
            with os.fdopen(fd, "w") as out:
                if info is not None:
                    _keep_mode(out.fileno(), info)
                out.write(text)
                out.flush()
                os.fsync(out.fileno())
            os.replace(temp, target)
        except BaseException:
            with contextlib.suppress(OSError):
                os.unlink(temp)
            raise


def _keep_mode(fd, info):
    """The old file's owner (where allowed) and mode on the new one."""
    if (info.st_uid, info.st_gid) != (os.geteuid(), os.getegid()):
        with contextlib.suppress(OSError):
            os.fchown(fd, info.st_uid, info.st_gid)
    os.fchmod(fd, stat.S_IMODE(info.st_mode))
