"""--output of veldra-reduce and veldra-results (veldra_ibp/files.py): a write that fails or is
interrupted (a file size limit, a full device, SIGTERM, an interrupt) leaves an old file whole and
no partial file, with one line and exit status 2 (SIGTERM ends the process as SIGTERM does);
paths that cannot be written are refused before any work; a new file gets the umask's mode, an old
one keeps its own; a link has the file it points to replaced."""

import json
import os
import resource
import signal
import stat
import subprocess
import sys

import pytest

from veldra_ibp import export, files, output
from veldra_ibp import reduce as reduce_module
from veldra_ibp import results

OLD = "the old results, to be kept\n"
VALID = {
    "format": "veldra-reductions", "version": 1, "family": "tri", "description": "made by hand",
    "lines": ["k^2", "(k+p)^2", "(k-p)^2"], "seeds": {"dots": 1, "numerators": 1},
    "symmetries": True,
    "results": [{"module": "veldra", "coefficients": "exact", "masters": [[1, 0, 0]],
                 "reductions": [{"integral": [2, 1, n], "status": "reduced",
                                 "terms": [{"integral": [1, 0, 0], "numerator": [-5, 1],
                                            "denominator": [-4, 1]}]}
                                for n in range(200)]}]}

# Each command writes more than LIMIT bytes: the box's reductions, or VALID converted.
LIMIT = 300
COMMANDS = {
    "veldra-reduce": ["veldra_ibp.reduce", "--family", "box", "--module", "sym", "--quiet",
                      "--seed", "7"],
    "veldra-results": ["veldra_ibp.results", "{source}"],
}

# Run before the command in the child: what happens while the new file is written. os.fsync comes
# after the text is written and before the new file takes the old one's place.
DURING_WRITE = {
    "file size limit": "",
    "SIGTERM": "os.fsync = lambda fd: os.kill(os.getpid(), signal.SIGTERM)",
    "interrupt": "def interrupt(fd):\n    raise KeyboardInterrupt\nos.fsync = interrupt",
}


def command(name, tmp_path, during, target):
    source = tmp_path / "source.json"
    source.write_text(json.dumps(VALID))
    module, *args = [a.format(source=source) for a in COMMANDS[name]]
    code = (f"import os, runpy, signal, sys\n{DURING_WRITE[during]}\n"
            f"sys.argv = {[name, *args, '--output', str(target)]!r}\n"
            f"runpy.run_module({module!r}, run_name='__main__')\n")
    return [sys.executable, "-c", code]


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))


@pytest.mark.parametrize("during", DURING_WRITE)
@pytest.mark.parametrize("name", COMMANDS)
def test_a_failed_write_keeps_the_old_file(tmp_path, name, during):
    if name == "veldra-reduce":
        pytest.importorskip("veldra")
    folder = tmp_path / "out"
    folder.mkdir()
    target = folder / "old.json"
    target.write_text(OLD)
    done = subprocess.run(command(name, tmp_path, during, target), capture_output=True,
                          text=True, timeout=600,
                          preexec_fn=limit_file_size if during == "file size limit" else None)
    assert target.read_text() == OLD
    assert os.listdir(folder) == ["old.json"]
    if during == "SIGTERM":
        assert done.returncode == -signal.SIGTERM and done.stderr == ""
        return
    lines = done.stderr.splitlines()
    assert len(lines) == 1, done.stderr
    if during == "interrupt":
        assert done.returncode == 130 and "interrupted" in lines[0]
    else:
        assert done.returncode == 2 and "File too large" in lines[0]


@pytest.mark.parametrize("name", COMMANDS)
def test_a_full_device_is_one_line_and_status_2(tmp_path, name):
    if name == "veldra-reduce":
        pytest.importorskip("veldra")
    if not os.path.exists("/dev/full"):
        pytest.skip("no /dev/full")
    link = tmp_path / "full.json"
    link.symlink_to("/dev/full")
    done = subprocess.run(command(name, tmp_path, "file size limit", link), capture_output=True,
                          text=True, timeout=600)
    assert done.returncode == 2 and done.stderr.count("\n") == 1
    assert "No space left on device" in done.stderr
    assert os.readlink(link) == "/dev/full"


# Paths that pass a first look and could only fail after the work: each is refused at once.
def dangling_link(tmp_path):
    (tmp_path / "link.json").symlink_to(tmp_path / "none" / "box.json")
    return tmp_path / "link.json", f"no folder {tmp_path / 'none'}"


def long_name(tmp_path):
    return tmp_path / ("b" * 256 + ".json"), "cannot write there (File name too long)"


def fifo(tmp_path):
    os.mkfifo(tmp_path / "pipe.json")
    return tmp_path / "pipe.json", "is a FIFO (named pipe); give a regular file"


def empty(tmp_path):
    return "", "the path is empty; give a file name"


def link_loop(tmp_path):
    (tmp_path / "a.json").symlink_to(tmp_path / "b.json")
    (tmp_path / "b.json").symlink_to(tmp_path / "a.json")
    return tmp_path / "a.json", "cannot write there (Too many levels of symbolic links)"


BAD_PATHS = [dangling_link, long_name, fifo, empty, link_loop]


@pytest.mark.parametrize("make", BAD_PATHS)
def test_check_output_path_refuses(tmp_path, make):
    path, message = make(tmp_path)
    with pytest.raises(ValueError, match=message.replace("(", r"\(").replace(")", r"\)")):
        export.check_output_path(path, "json")


def run_in_process(main, argv, capsys):
    try:
        main([str(a) for a in argv])
    except SystemExit as stop:
        code = stop.code
    else:
        code = 0
    captured = capsys.readouterr()
    return code, captured.out, captured.err


@pytest.mark.parametrize("make", BAD_PATHS)
@pytest.mark.parametrize("name", COMMANDS)
def test_the_commands_refuse_them_before_any_work(tmp_path, capsys, name, make):
    path, message = make(tmp_path)
    if name == "veldra-reduce":
        code, out, err = run_in_process(reduce_module.main, ["--family", "box", "--output", path],
                                        capsys)
    else:
        (tmp_path / "source.json").write_text(json.dumps(VALID))
        code, out, err = run_in_process(results.main, [tmp_path / "source.json", "--output",
                                                       path], capsys)
    assert code == 2 and out == ""
    assert err.splitlines()[-1].endswith(message)


# ---- modes and links ----------------------------------------------------------------------------

def document():
    return output.from_json(VALID)


@pytest.mark.parametrize("umask", [0o022, 0o077, 0o002])
def test_a_new_file_gets_the_mode_of_the_umask(tmp_path, umask):
    previous = os.umask(umask)
    try:
        export.write(tmp_path / "new.json", document(), "json")
    finally:
        os.umask(previous)
    assert stat.S_IMODE(os.stat(tmp_path / "new.json").st_mode) == 0o666 & ~umask


@pytest.mark.parametrize("mode", [0o600, 0o640, 0o664])
def test_an_old_file_keeps_its_mode(tmp_path, mode):
    path = tmp_path / "old.json"
    path.write_text(OLD)
    path.chmod(mode)
    export.write(path, document(), "json")
    assert stat.S_IMODE(os.stat(path).st_mode) == mode
    assert output.read(path) == document()


@pytest.mark.parametrize("exists", [True, False], ids=["old target", "new target"])
def test_a_link_has_its_target_replaced(tmp_path, exists):
    (tmp_path / "data").mkdir()
    target = tmp_path / "data" / "box.json"
    if exists:
        target.write_text(OLD)
    link = tmp_path / "link.json"
    link.symlink_to(os.path.join("data", "box.json"))
    output.write(link, document())
    assert link.is_symlink() and os.readlink(link) == os.path.join("data", "box.json")
    assert output.read(target) == document()
    assert sorted(os.listdir(tmp_path / "data")) == ["box.json"]


def test_a_device_is_written_in_place():
    files.write_text(os.devnull, "nothing to keep\n")
    assert stat.S_ISCHR(os.stat(os.devnull).st_mode)
