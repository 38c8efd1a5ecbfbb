"""The coverage page in a real browser: headless Chromium renders it at
1400x1000, once at the top and once scrolled into the grid, and the
screenshots' pixels must show what the page promises.

  html_page.py CHROMIUM PAGE.html OUT_DIR

  top.png       a hole's red (#e05050) and the dark hatch of a cell the form
                cannot produce (#8c8c8c) are both on screen, and apart from
                each other and from white: they cannot be told apart
                by eye otherwise; the holes' table comes before the grid
  scrolled.png  scrolled 1300 pixels down, the grid's header row (#ddd)
                still spans the top of the window (position: sticky)

The screenshots stay in OUT_DIR for a person to look at."""
import os
import struct
import subprocess
import sys
import zlib

RED, HATCH, HEADER = (0xE0, 0x50, 0x50), (0x8C, 0x8C, 0x8C), (0xDD, 0xDD, 0xDD)


def read_png(path):
    """(width, height, rows of (r, g, b)) of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, idat, width = 8, b"", 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), f"PNG depth {depth} colour type {colour}"
            channels = 3 if colour == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw, stride, rows, prev = zlib.decompress(idat), width * channels, [], bytearray(width * channels)
    for y in range(height):
        f, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b, c = prev[i], prev[i - channels] if i >= channels else 0
            if f == 1: line[i] = (line[i] + a) & 0xFF
            elif f == 2: line[i] = (line[i] + b) & 0xFF
            elif f == 3: line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def shoot(chromium, page, png):
    subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                    "--window-size=1400,1000", f"--screenshot={png}", "file://" + page],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    width, height, rows = read_png(png)
    assert (width, height) == (1400, 1000), f"{png}: {width}x{height}"
    return rows


def main():
    chromium, page, out = sys.argv[1], os.path.abspath(sys.argv[2]), sys.argv[3]
    text = open(page).read()
    assert text.index("<h2>Holes") < text.index("<h2>Forms"), "the holes do not come first"
    rows = shoot(chromium, page, os.path.join(out, "top.png"))
    pixels = [p for row in rows for p in row]
    # Whole cells' worth, not a stray pixel of a glyph's edge.
    for name, colour, least in (("a hole's red", RED, 500), ("the hatch of a cell no bin", HATCH, 5000)):
        n = pixels.count(colour)
        assert n >= least, f"top.png: {n} pixels of {name} #{bytes(colour).hex()}, fewer than {least}"
    # The page scrolled inside its body, so that the browser's screenshot
    # shows the scrolled window.
    scrolled = os.path.join(out, "scrolled.html")
    with open(scrolled, "w") as f:
        f.write(text.replace("</head>", "<style>html{height:100%;overflow:hidden}"
                                        "body{height:100%;margin:0;overflow:auto}</style></head>")
                    .replace("</body>", "<script>document.body.scrollTop = 1300</script></body>"))
    rows = shoot(chromium, scrolled, os.path.join(out, "scrolled.png"))
    top = rows[5]
    share = sum(p == HEADER for p in top) / len(top)
    assert share > 0.3, f"scrolled.png: the header's grey covers {share:.0%} of the top line, not the grid's header"
    print(f"ok: screenshots in {out}")


if __name__ == "__main__":
    try:
        main()
    except AssertionError as e:
        print(f"FAIL: {e}")
        sys.exit(1)
