// ---- The scheme's pictures, made in the page: a scheme row keeps no
// picture file, for at the scheme's factors it is near noise, which no
// lossless file makes small. The page runs the codec core itself (the lab's
// own C++ built to WebAssembly, in #scheme-core) on the original, exactly
// as the lab gave it (a lossless WebP), and shows the result only when its
// checksum is the one the lab took of its own reconstruction.

let schemeCoreMade = null;
function schemeCore() {
  return schemeCoreMade ??= (async () => {
    const text = document.getElementById('scheme-core')?.textContent;
    if (!text) throw new Error('the page holds no codec core');
    const {instance} = await WebAssembly.instantiate(Uint8Array.from(atob(text), c => c.charCodeAt(0)), {});
    return instance.exports;
  })();
}

// The originals' files, as their scripts (pictures/p<N>.js) hand them over:
// a page opened from the file system may read no picture file's pixels.
const originalFiles = new Map();
function originalFile(picture) {
  picture = String(picture);
  let o = originalFiles.get(picture);
  if (!o) {
    o = {};
    o.promise = new Promise((resolve, reject) => { o.resolve = resolve; o.reject = reject; });
    originalFiles.set(picture, o);
    const s = document.createElement('script');
    s.src = `pictures/p${picture}.js`;
    s.onerror = () => o.reject(new Error(`${s.getAttribute('src')} cannot be loaded`));
    document.head.append(s);
  }
  return o.promise;
}
// Called by an original's script.
function schemeOriginal(picture, base64) {
  originalFiles.get(String(picture))?.resolve(Uint8Array.from(atob(base64), c => c.charCodeAt(0)));
}

// The original's pixels in the codec's layout: rows from the bottom, B G R;
// decoded once a picture.
const originalsDecoded = new Map();
function originalPixels(picture) {
  picture = String(picture);
  if (!originalsDecoded.has(picture)) originalsDecoded.set(picture, decodeOriginal(picture));
  return originalsDecoded.get(picture);
}
async function decodeOriginal(picture) {
  const bitmap = await createImageBitmap(new Blob([await originalFile(picture)], {type: 'image/webp'}),
                                         {colorSpaceConversion: 'none', premultiplyAlpha: 'none'});
  const {width, height} = bitmap;
  const g = new OffscreenCanvas(width, height).getContext('2d', {colorSpace: 'srgb'});
  g.drawImage(bitmap, 0, 0);
  const rgba = g.getImageData(0, 0, width, height).data, bytes = new Uint8Array(3 * width * height);
  for (let y = 0; y < height; ++y)
    for (let x = 0, i = 4 * y * width, o = 3 * (height - 1 - y) * width; x < width; ++x, i += 4, o += 3) {
      bytes[o] = rgba[i + 2];
      bytes[o + 1] = rgba[i + 1];
      bytes[o + 2] = rgba[i];
    }
  return {width, height, bytes};
}

// The picture coded at factor `s` and decoded again by the core, and the
// checksum of it.
async function schemeStep({width, height, bytes}, s) {
  const core = await schemeCore();
  const n = bytes.length, at = core.allocate(n);
  if (!at) throw new Error('the codec core has no memory for the picture');
  try {
    new Uint8Array(core.memory.buffer, at, n).set(bytes);
    const e = core.reconstruct(at, width, height, s, at);
    if (e !== 0) {
      const text = new Uint8Array(core.memory.buffer, core.describe(e));
      throw new Error(new TextDecoder().decode(text.subarray(0, text.indexOf(0))));
    }
    return {width, height, bytes: new Uint8Array(core.memory.buffer, at, n).slice(),
            sum: BigInt.asUintN(64, core.checksum(at, n)).toString(16).padStart(16, '0')};
  } finally {
    core.release(at);
  }
}

// The pixels as a 24-bit BMP, which holds them in the very layout the codec
// has (each row padded to 4 bytes), for an <img> to show.
function bmpOf({width, height, bytes}) {
  const stride = (3 * width + 3) & ~3, file = new Uint8Array(54 + stride * height), v = new DataView(file.buffer);
  file.set([0x42, 0x4d]);
  v.setUint32(2, file.length, true);
  v.setUint32(10, 54, true);
  v.setUint32(14, 40, true);
  v.setInt32(18, width, true);
  v.setInt32(22, height, true);
  v.setUint16(26, 1, true);
  v.setUint16(28, 24, true);
  v.setUint32(34, stride * height, true);
  for (let y = 0; y < height; ++y) file.set(bytes.subarray(3 * width * y, 3 * width * (y + 1)), 54 + stride * y);
  return new Blob([file], {type: 'image/bmp'});
}

// A scheme row's picture, as a BMP with its checksum: generation g coded
// from generation g - 1's, the first from the original. Each made once, when
// first asked for, and kept as its file alone (a later generation reads its
// pixels back from it).
const schemeMade = new Map();
function schemeGeneration(picture, s, g) {
  const key = `${picture} ${s} ${g}`;
  if (!schemeMade.has(key))
    schemeMade.set(key, (g > 1 ? schemeGeneration(picture, s, g - 1).then(pixelsOfBmp) : originalPixels(picture))
      .then(from => schemeStep(from, s))
      .then(({width, height, bytes, sum}) => ({width, height, sum, bmp: bmpOf({width, height, bytes})})));
  return schemeMade.get(key);
}
async function pixelsOfBmp({width, height, bmp}) {
  const file = new Uint8Array(await bmp.arrayBuffer()), stride = (3 * width + 3) & ~3;
  const bytes = new Uint8Array(3 * width * height);
  for (let y = 0; y < height; ++y) bytes.set(file.subarray(54 + stride * y, 54 + stride * y + 3 * width), 3 * width * y);
  return {width, height, bytes};
}

// The object URL of a scheme row's picture (its viewer's option), made and
// checked; a failure is one line that says what is not shown and why.
const schemeUrls = new Map();
async function schemePicture(picture, option) {
  const {scheme, generation, sum} = option.dataset;
  const what = `${option.textContent}: the page's own reconstruction`;
  let made;
  try {
    made = await schemeGeneration(picture, Number(scheme), Number(generation));
  } catch (e) {
    throw new Error(`${what} could not be made (${e.message}); not shown`);
  }
  if (made.sum !== sum)
    throw new Error(`${what} differs from the lab's (checksum ${made.sum}, the lab's ${sum}); not shown`);
  const key = `${picture} ${scheme} ${generation}`;
  if (!schemeUrls.has(key)) schemeUrls.set(key, URL.createObjectURL(made.bmp));
  return schemeUrls.get(key);
}
