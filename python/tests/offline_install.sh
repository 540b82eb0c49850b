#!/usr/bin/env bash
# The README's install, offline: a venv of PYTHON with the system's packages,
# `pip install --no-index --no-build-isolation` of the source tree, then the
# module imported and run from elsewhere, in the venv only.
#
#     python/tests/offline_install.sh PYTHON WORK_DIR
set -euo pipefail
python=$1
work=$2
source=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$work"
mkdir -p "$work"
"$python" -m venv --system-site-packages "$work/venv"
"$work/venv/bin/pip" install --quiet --no-index --no-build-isolation "$source"
cd "$work"
"$work/venv/bin/python" - <<'PY'
import numpy as np
import tarvelon

assert "/venv/" in tarvelon.__file__, tarvelon.__file__
picture = np.zeros((16, 16, 3), np.uint8)
picture[4:12, 4:12] = 200
assert tarvelon.scheme(picture, 2).reconstruction.shape == picture.shape
assert tarvelon.evaluate(picture, "jpeg:50")["codec"] == "jpeg"
print("installed:", tarvelon.__file__, tarvelon.__version__)
PY
