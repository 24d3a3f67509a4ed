"""Decodes a BMP or ICO file with Pillow and prints its width and height,
then every pixel as RRGGBBAA, rows top first: the independent reading of
the pictures resgen writes."""
import sys

from PIL import Image

image = Image.open(sys.argv[1])
image.load()
image = image.convert("RGBA")
print(image.size[0], image.size[1])
print("".join("%02x%02x%02x%02x" % p for p in image.getdata()))
