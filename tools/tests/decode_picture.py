"""Decodes BMP or ICO files with Pillow and prints, for each file named, its
width and height, then every pixel as RRGGBBAA, rows top first: the
independent reading of the pictures resgen writes."""
import sys

from PIL import Image

for path in sys.argv[1:]:
    image = Image.open(path)
    image.load()
    image = image.convert("RGBA")
    print(image.size[0], image.size[1])
    print("".join("%02x%02x%02x%02x" % p for p in image.getdata()))
