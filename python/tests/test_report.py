"""tarvelon.report against the command line's report of the same pictures."""
import json
import re

import tarvelon


def test_metrics_left_out_as_the_command_line_leaves_them(tmp_path, lab, sample, untimed):
    lab("report", sample, "--codec", "jpeg:50", "--metrics", "psnr,ssim", "--out", tmp_path / "cli")
    assert tarvelon.report(sample, tmp_path / "py", codecs="jpeg:50", metrics=["psnr", "ssim"]) == []
    made = {}
    for side in ("cli", "py"):
        results = json.loads((tmp_path / side / "results.json").read_text())
        page = (tmp_path / side / "index.html").read_text()
        made[side] = ([untimed(r) for r in results["rows"]], results["lab"]["metrics"],
                      re.findall(r"Not measured in this run[^<]*", page))
    assert made["py"] == made["cli"]
    rows, metrics, said = made["py"]
    assert rows[0]["ssim"] is not None and rows[0]["msssim"] is None and rows[0]["ciede2000"] is None
    assert metrics == "psnr,ssim"
    assert [line.split(": ")[1] for line in said] == ["MS-SSIM, SSIMULACRA 2, PSNR in YCbCr, CIEDE2000."]
