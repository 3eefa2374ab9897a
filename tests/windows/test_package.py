"""The zip of the Windows build: exactly vorodor.exe, the DLLs it loads, the URL-scheme script and the
pages, under one vorodor/ folder, and the programs in it are Windows programs."""
import os
import zipfile
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
BUILD = Path(os.environ.get("VORODOR_BUILD_DIR", REPO / "build-windows"))
PROGRAM_FILES = {"vorodor.exe", "libcrypto-3-x64.dll", "libssl-3-x64.dll", "legacy.dll", "register-url-scheme.cmd"}


def the_zip():
    found = sorted(BUILD.glob("vorodor-*-windows-x64.zip"))
    assert len(found) == 1, f"one zip expected in {BUILD}, found {found}"
    return zipfile.ZipFile(found[0])


def test_zip_holds_the_program_its_dlls_and_the_pages():
    with the_zip() as archive:
        files = {name for name in archive.namelist() if not name.endswith("/")}
        pages = {str(p.relative_to(REPO / "web")) for p in (REPO / "web").rglob("*") if p.is_file()}
        assert files == {f"vorodor/{name}" for name in PROGRAM_FILES} | {f"vorodor/web/{page}" for page in pages}
        assert archive.testzip() is None
        for name in PROGRAM_FILES - {"register-url-scheme.cmd"}:
            assert archive.read(f"vorodor/{name}")[:2] == b"MZ", name
        assert archive.read("vorodor/web/index.html") == (REPO / "web" / "index.html").read_bytes()
