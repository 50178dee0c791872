"""Writes a JPEG as a camera-like writer does: PIL with an EXIF block
(make, model, date, exposure time, ISO). Usage: camera_like_jpeg.py OUT"""
import sys

from PIL import Image
from PIL.TiffImagePlugin import IFDRational

page = Image.new("RGB", (64, 48), (200, 180, 160))
exif = Image.Exif()
exif[271] = "Quillcam"
exif[272] = "QC-200 Document"
exif[0x8769] = {
    36867: "2024:05:06 07:08:09",
    33434: IFDRational(1, 125),
    34855: 400,
}
page.save(sys.argv[1], exif=exif.tobytes())
