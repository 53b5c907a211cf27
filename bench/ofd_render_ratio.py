#!/usr/bin/env python3
"""Drawing an OFD page at 150 dpi with chopmark-render --render, against
QtPdf drawing the same page at 150 dpi from the PDF that --to-pdf makes of
the document (bench/qtpdf_render), timed in turns in one run; reported per
page and as the ratio of the summed medians of wall time (goal 1.0 at most).

    bench/ofd_render_ratio.py CHOPMARK_RENDER QTPDF_RENDER [RUNS]

The pages are a few samples of tests/data/ofd-samples and one A4 page of
3000 characters made in a temporary folder.
"""

import os
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "data", "ofd-samples")
PAGES = [("helloworld.ofd", 1), ("n.ofd", 1), ("Page5.ofd", 1), ("keyword.ofd", 1)]
NS = 'xmlns:ofd="http://www.ofdspec.org/2016"'


def dense_page(path):
    """One A4 page of 60 lines of 50 characters each."""
    line = "双方应按本合同约定履行各自的义务和责任，甲方应于每月十日前支付上月费用。乙方收到款项后开具发票，逾期"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("OFD.xml", f'<?xml version="1.0" encoding="UTF-8"?><ofd:OFD {NS} DocType="OFD" Version="1.0">'
                   "<ofd:DocBody><ofd:DocInfo><ofd:DocID>bench</ofd:DocID></ofd:DocInfo>"
                   "<ofd:DocRoot>Doc_0/Document.xml</ofd:DocRoot></ofd:DocBody></ofd:OFD>")
        z.writestr("Doc_0/Document.xml", f'<?xml version="1.0" encoding="UTF-8"?><ofd:Document {NS}>'
                   "<ofd:CommonData><ofd:MaxUnitID>999</ofd:MaxUnitID><ofd:PageArea><ofd:PhysicalBox>0 0 210 297"
                   "</ofd:PhysicalBox></ofd:PageArea><ofd:PublicRes>PublicRes.xml</ofd:PublicRes></ofd:CommonData>"
                   '<ofd:Pages><ofd:Page ID="2" BaseLoc="Pages/Page_0/Content.xml"/></ofd:Pages></ofd:Document>')
        z.writestr("Doc_0/PublicRes.xml", f'<?xml version="1.0" encoding="UTF-8"?><ofd:Res {NS} BaseLoc="Res">'
                   '<ofd:Fonts><ofd:Font ID="1" FontName="宋体" FamilyName="宋体"/></ofd:Fonts></ofd:Res>')
        lines = "".join(
            f'<ofd:TextObject ID="{10 + n}" Boundary="15 {15 + n * 4.4} 180 4.4" Font="1" Size="3.5">'
            f'<ofd:TextCode X="0" Y="3.2" DeltaX="g {len(line) - 1} 3.5">{line}</ofd:TextCode></ofd:TextObject>'
            for n in range(60))
        z.writestr("Doc_0/Pages/Page_0/Content.xml", f'<?xml version="1.0" encoding="UTF-8"?><ofd:Page {NS}>'
                   f'<ofd:Content><ofd:Layer ID="3">{lines}</ofd:Layer></ofd:Content></ofd:Page>')


def timed(args, cwd):
    start = time.perf_counter()
    subprocess.run(args, cwd=cwd, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - start


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    program, peer = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runs = int(sys.argv[3]) if len(sys.argv) > 3 else 9
    with tempfile.TemporaryDirectory() as folder:
        dense = os.path.join(folder, "dense.ofd")
        dense_page(dense)
        pages = [(os.path.join(SAMPLES, name), page) for name, page in PAGES] + [(dense, 1)]
        ours_total = theirs_total = 0.0
        print(f"one page at 150 dpi to PNG, {runs} runs each, in turns with QtPdf drawing it from the PDF")
        for n, (ofd, page) in enumerate(pages):
            pdf = os.path.join(folder, f"{n}.pdf")
            subprocess.run([program, "--to-pdf", ofd, "-o", pdf], check=True, stderr=subprocess.DEVNULL)
            ours = [program, "--render", ofd, "--page", str(page), "--dpi", "150", "-o", "ours.png"]
            theirs = [peer, pdf, str(page), "150", "theirs.png"]
            timed(ours, folder)
            timed(theirs, folder)
            our_times, their_times = [], []
            for _ in range(runs):
                our_times.append(timed(ours, folder))
                their_times.append(timed(theirs, folder))
            mine, peers = statistics.median(our_times), statistics.median(their_times)
            ours_total += mine
            theirs_total += peers
            print(f"  {os.path.basename(ofd)} page {page}: {mine * 1000:.1f} ms against QtPdf's "
                  f"{peers * 1000:.1f} ms, ratio {mine / peers:.2f}")
    print(f"drawing OFD pages: {ours_total * 1000:.1f} ms against QtPdf's {theirs_total * 1000:.1f} ms, "
          f"ratio {ours_total / theirs_total:.2f} (goal <= 1.0)")


if __name__ == "__main__":
    main()
