// The calls' docstrings (numpydoc), one place for all. Each starts with the
// call's signature and "--", as CPython's own builtins do, so that help()
// and inspect.signature() show the parameters by name (pybind11's own
// signatures are turned off: they would name the type of an argument that
// takes several kinds "handle").
#pragma once

namespace tarvelon::python::docs {

// The opening line must spell the name the function is bound under, and the signature must be
// followed by a line of "--" and an empty line: CPython splits it off for inspect only in that
// form. The text is a raw string, so a closing parenthesis directly before a double quote would
// end it early. Reading goes by content, so a PNG named .bmp is still read as a PNG.
inline constexpr const char* read_picture = R"(read_picture(path)
--

Read a picture file: BMP, PNG, PPM, PGM or JPEG, told by its content.

Parameters
----------
path : str or os.PathLike
    The file.

Returns
-------
numpy.ndarray
    uint8, shape (height, width, 3): R G B, top row first.

Raises
------
FileNotFoundError, PermissionError, IsADirectoryError, OSError
    The file cannot be opened or read.
tarvelon.FormatError
    The file is not a picture these readers take.

Warns
-----
UserWarning
    What the reader changed to give 8-bit RGB (16 bits reduced, alpha
    composited, grey expanded), in the lab's words.

Examples
--------
>>> photo = tarvelon.read_picture("samples/chelsea.bmp")
>>> photo.shape, photo.dtype
((300, 451, 3), dtype('uint8'))
)";

// The format comes from the extension here, while read_picture goes by content; JPEG and PGM can
// be read but not written. A flipped view such as photo[::-1] needs no copy first, since
// ArrayPicture keeps the array's own strides.
inline constexpr const char* write_picture = R"(write_picture(path, picture)
--

Write a picture in the format its name's extension names.

Parameters
----------
path : str or os.PathLike
    Ends in .png, .bmp (24-bit) or .ppm (binary P6), any case. The file
    appears under its name only when complete.
picture : numpy.ndarray
    uint8, shape (height, width, 3), R G B, top row first; any strides.

Raises
------
ValueError
    Another extension, or an array that is not a picture.
TypeError
    Not a uint8 array.
FileNotFoundError, PermissionError, OSError
    The file cannot be created or written.

Examples
--------
>>> tarvelon.write_picture("/tmp/chelsea.png", photo)
)";

// The example's shapes follow from the coded form: the bottom row is kept as pixel bytes, so a
// picture of 300 rows has levels for 299.
inline constexpr const char* scheme = R"(scheme(picture, factor, **coder)
--

Run the scheme on one picture: code it at a factor, decode it, measure it.

Parameters
----------
picture : numpy.ndarray
    uint8, shape (height, width, 3).
factor : int
    The spreading factor, 0 to 65535.
**coder : int
    How the coded form is written as a file, as ``--scheme-coder`` takes it
    (``effort=3``).

Returns
-------
SchemeResult
    The reconstruction, the coded form as arrays and as the lab's file, its
    rate and entropy.

Raises
------
tarvelon.Error
    The scheme refuses the factor (weight 0) or the picture (too large).
ValueError, TypeError
    A factor out of range or not an int, a coder setting it does not take.

Examples
--------
>>> coded = tarvelon.scheme(photo, 2)
>>> coded.reconstruction.shape, coded.levels.shape
((300, 451, 3), (299, 451, 3))
)";

// No signature line, since this describes a class whose objects come from scheme(). Levels run
// from 0 to 256, which is 257 values: one too many for a byte, hence uint16 and a histogram of 257
// counts. For rate_bpp, a file of 33825 bytes for 300 x 451 pixels gives 33825 * 8 / 135300 = 2
// bits a pixel.
inline constexpr const char* scheme_result = R"(What scheme() gives: the scheme's run of one picture at one factor.

Attributes
----------
factor, weight : int
    The factor and its weight.
max, min, range : int
    The coded form's bounds and their range.
reconstruction : numpy.ndarray
    The decoded picture, uint8, shape (height, width, 3).
first_row : numpy.ndarray
    The bottom row, kept as pixel bytes: uint8, shape (width, 3).
levels : numpy.ndarray
    The other rows' levels 0..256, top row first: uint16, shape
    (height - 1, width, 3).
histogram : numpy.ndarray
    How often each level occurs: uint64, shape (257,).
file : bytes
    The coded form as the lab's file (what ``sweep --keep`` keeps as .tvl).
bytes : int
    Its size.
rate_bpp : float
    bytes * 8 / pixels.
entropy : float
    Bits a level, order 0.
entropy_bpp : float
    The order-0 estimate of the rate, bits a pixel.
)";

// The bare `*` makes the options keyword-only, so a third positional argument is an error.
// butteraugli=True adds to whatever `metrics` names, whereas msssim=False only takes away and so
// may not stand beside a list that names it.
inline constexpr const char* metrics = R"(metrics(reference, distorted, *, butteraugli=False, msssim=True, metrics=None)
--

The lab's metrics between two pictures of one size.

Parameters
----------
reference, distorted : numpy.ndarray
    uint8, shape (height, width, 3), both the same size.
butteraugli : bool, keyword-only
    Also measure Butteraugli (slow), whatever ``metrics`` names.
msssim : bool, keyword-only
    Measure MS-SSIM (False leaves it None; not beside a ``metrics`` that
    names it).
metrics : str or list of str, keyword-only, optional
    The metrics to measure, as ``compare --metrics`` takes them:
    ``"psnr,ssim"`` or ``["psnr", "ssim"]``, from psnr, ssim, msssim,
    ssimulacra2, psnr_yuv, ciede2000 and butteraugli; the keys of the
    others are None. PSNR (with mse and max_error) is always measured.
    Default: all but Butteraugli.

Returns
-------
dict
    The keys of ``tarvelon-lab compare --json`` without width and height:
    identical, psnr (math.inf for identical pictures), psnr_red,
    psnr_green, psnr_blue, mse, max_error, ssim, butteraugli,
    butteraugli_3norm, msssim, msssim_db, ssimulacra2, psnr_y, psnr_cb,
    psnr_cr, psnr_yuv, ciede2000, all floats but max_error and identical;
    and note, which says why a value asked for is None (a picture smaller
    than SSIM's window), "" when none is.

Raises
------
ValueError
    Pictures of different sizes, an array that is not a picture, or
    metrics the lab does not know ("metrics: unknown metric ...").
TypeError
    Not a uint8 array, or metrics neither a str nor strs.
tarvelon.Error
    Butteraugli could not be computed.

Examples
--------
>>> m = tarvelon.metrics(photo, photo[::-1], msssim=False)
>>> round(m["psnr"], 2), m["msssim"]
(14.55, None)
>>> m = tarvelon.metrics(photo, photo[::-1], metrics="psnr,ciede2000")
>>> round(m["ciede2000"], 2), m["ssim"]
(15.03, None)
)";

// The quality field stays in the text even when empty, so codec("png", level=9) becomes
// "png::level=9". An int out of range is a ValueError because make() checks only the type and
// leaves the range to the lab's parser. The names listed are plain text, while codec_names is
// filled from the registry, so a new built-in codec has to be added here by hand.
inline constexpr const char* codec = R"(codec(name, quality=None, **settings)
--

One of the lab's codecs at one quality, as ``--codec`` names it.

Parameters
----------
name : str
    One of codec_names: jpeg, webp, jxl, avif, and the lossless png and
    webpll.
quality : int or None
    0 to 100; None for a lossless codec, which takes none.
**settings : int, bool or str
    The codec's keys (docs/lab.md lists them): ``effort=9``,
    ``subsampling=444``; True and False are 1 and 0.

Returns
-------
Codec
    ``codec("jxl", 50, effort=9)`` is ``--codec jxl:50:effort=9``.

Raises
------
ValueError
    Not a codec, a quality it does not take, a key it does not have.
TypeError
    A quality that is not an int.

Examples
--------
>>> jpeg = tarvelon.codec("jpeg", 75)
>>> jpeg.setting, jpeg.extension
('jpeg:75', 'jpg')
)";

// The 75 in the signature is text only; the default that takes effect is the py::arg in
// bind_codec_objects, so the two must change together. The example unpacks with `(mine,) =`
// because the result is a tuple even for one definition.
inline constexpr const char* codec_file = R"(codec_file(path, quality=75)
--

The codecs a JSON file defines by their command lines, as ``--codec-file``
reads it (docs/lab.md, "Codecs of your own"): each then also a name that
codec(), evaluate() and sweep() take, like a built-in codec's. A file read
again takes the place of its earlier definitions.

Parameters
----------
path : str or os.PathLike
    The file.
quality : int
    The quality of the Codec given for each lossy codec (cjpeg's default).

Returns
-------
tuple of Codec
    One a definition, in the file's order.

Raises
------
ValueError
    The file's one line: not JSON, a field missing or wrong, a program not
    on the PATH, a built-in codec's name.

Examples
--------
>>> (mine,) = tarvelon.codec_file("docs/codecs/cjpeg.json")
>>> mine.setting, mine.extension, len(mine.encode(photo)) == len(tarvelon.codec("jpeg", 75).encode(photo))
('cjpeg:75', 'jpg', True)
)";

// No signature line: bind_codecs gives Codec no constructor, so objects come from codec() or
// codec_file(). `options` lists defaults too, while `setting` keeps the text the codec was made
// from, with only the keys given.
inline constexpr const char* codec_class = R"(A codec at one setting, as codec() makes it: the lab's adapter of the
codec's own library, which writes the bytes ``sweep --keep`` keeps.

Attributes
----------
name : str
    The codec's name.
quality : int or None
    None for a lossless codec.
options : dict of str to str
    Every key of the codec with its value: the one given, else the default.
extension : str
    Its files' extension, without the dot.
setting : str
    As ``--codec`` takes it: "jpeg:75", "jxl:50:effort=9", "png::level=9".
)";

// `self` is spelled out because the function is bound as a method and gets the Codec first. An
// argument that is no picture gives TypeError or ValueError before the codec runs; the Error
// listed here is for a failure the codec itself reports.
inline constexpr const char* encode = R"(encode(self, picture)
--

Code a picture.

Parameters
----------
picture : numpy.ndarray
    uint8, shape (height, width, 3).

Returns
-------
bytes
    The codec's file.

Raises
------
tarvelon.Error
    The codec's library refused the picture.

Examples
--------
>>> data = tarvelon.codec("webp", 50).encode(photo)
)";

// "Without a copy" is about the result, whose pixels the array takes over; the input is copied
// before decoding starts, and the caller's buffer is let go then. Two exceptions stand for
// scattered bytes because the object refusing the request picks its own: memoryview raises
// BufferError, numpy ValueError.
inline constexpr const char* decode = R"(decode(self, data)
--

Decode the codec's bytes.

Parameters
----------
data : bytes-like
    bytes, bytearray, a contiguous memoryview or uint8 array.

Returns
-------
numpy.ndarray
    uint8, shape (height, width, 3), without a copy.

Raises
------
tarvelon.FormatError
    Bytes that are not of the codec's format.
BufferError, ValueError
    Bytes that are not in one piece.

Examples
--------
>>> webp = tarvelon.codec("webp", 50)
>>> webp.decode(webp.encode(photo)).shape
(300, 451, 3)
)";

// The type of `setting` decides its meaning: a bare int is a factor of the scheme, so 75 alone is
// not a JPEG quality; that is written "jpeg:75". A codec object goes in a pair with its quality,
// or alone when it takes none, as object_item expects. With repeat=3 and timings of 5, 9 and 6 the
// median is 6, so one slow run does not move it.
inline constexpr const char* evaluate = R"(evaluate(picture, setting, *, name='', butteraugli=False, msssim=True, scheme_coder='', repeat=1, metrics=None)
--

One row: a picture at one setting, coded, decoded and measured.

Parameters
----------
picture : numpy.ndarray, str or os.PathLike
    An array, or a picture file's path.
setting : int, str, Codec or (codec object, int)
    A factor of the scheme, a codec's text at one quality ("jpeg:75"), a
    Codec, or a codec written in Python at one quality (docs/python.md,
    "Codecs of your own"; one that takes no qualities alone).
name : str, keyword-only
    The row's picture; default the path, or "array".
butteraugli : bool, keyword-only
    Also measure Butteraugli (slow), whatever ``metrics`` names.
msssim : bool, keyword-only
    Measure MS-SSIM (not False beside a ``metrics`` that names it).
scheme_coder : str, keyword-only
    How the scheme's coded form is written, as ``--scheme-coder`` takes it.
repeat : int, keyword-only
    Code and decode this many times (1 to 1000); the timings are medians.
metrics : str or list of str, keyword-only, optional
    The metrics the row measures, as metrics() and sweep() take them; the
    others are None.

Returns
-------
dict
    The row, keyed as ``tarvelon-lab sweep --json`` keys its rows.

Raises
------
tarvelon.Error
    The row failed (a factor of weight 0): the lab's line.
FileNotFoundError, PermissionError, OSError, tarvelon.FormatError
    A path that cannot be read as a picture.
ValueError, TypeError
    A setting or metrics the lab does not take, or not a picture.

Examples
--------
>>> row = tarvelon.evaluate("samples/chelsea.bmp", "jpeg:75")
>>> row["codec"], row["quality"], row["bytes"] > 0
('jpeg', 75, True)
)";

} // namespace tarvelon::python::docs
