import subprocess
import sys
import textwrap

import pytest

HOST_MODULES = {
    "Corvane.py": "def fibonacci(step):\n    return [1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144][step]\n",
    "Plotvane.py": "class LiveGraph:\n    pass\n",
}


@pytest.fixture
def python(tmp_path):
    """Runs code in a fresh interpreter with a minimal host on its path."""
    for name, text in HOST_MODULES.items():
        (tmp_path / name).write_text(text)

    def run(code, host=True, check=True):
        env_path = [str(tmp_path)] if host else []
        prelude = f"import sys\nsys.path[:0] = {env_path!r}\n"
        result = subprocess.run(
            [sys.executable, "-c", prelude + textwrap.dedent(code)],
            capture_output=True, text=True, timeout=120,
        )
        if check and result.returncode != 0:
            raise AssertionError(result.stderr)
        return result

    run.folder = tmp_path
    return run
