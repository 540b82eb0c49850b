// Pictures for the browser tests: photograph-like ones made from a seed
// (smooth light, soft-edged shapes, fine texture), 24-bit BMP files, and a
// PNG reader for the lab's pictures and the browser's screenshots.
import fs from 'node:fs';
import zlib from 'node:zlib';

// RGB rows, top row first: {width, height, data: Uint8Array(3*w*h)}.
export function photo(width, height, seed) {
  let s = seed >>> 0;
  const rand = () => ((s = (s * 1664525 + 1013904223) >>> 0) / 2 ** 32);
  // Value noise over a few octaves, for texture that is neither flat nor white.
  const grid = Array.from({length: 4}, (_, o) => {
    const n = 4 << o;
    return {n, v: Float64Array.from({length: (n + 1) * (n + 1)}, rand)};
  });
  const smooth = t => t * t * (3 - 2 * t);
  const noise = (x, y) => {
    let sum = 0, amp = 0.5;
    for (const {n, v} of grid) {
      const gx = x * n, gy = y * n, ix = Math.min(n - 1, Math.floor(gx)), iy = Math.min(n - 1, Math.floor(gy));
      const fx = smooth(gx - ix), fy = smooth(gy - iy), at = (i, j) => v[j * (n + 1) + i];
      const top = at(ix, iy) + (at(ix + 1, iy) - at(ix, iy)) * fx;
      const bottom = at(ix, iy + 1) + (at(ix + 1, iy + 1) - at(ix, iy + 1)) * fx;
      sum += amp * (top + (bottom - top) * fy);
      amp /= 2;
    }
    return sum;
  };
  const sky = [rand() * 80 + 100, rand() * 80 + 120, rand() * 60 + 180];
  const ground = [rand() * 90 + 60, rand() * 80 + 70, rand() * 50 + 30];
  const shapes = Array.from({length: 5}, () => ({
    x: rand(), y: rand() * 0.6 + 0.3, r: rand() * 0.15 + 0.08,
    c: [rand() * 255, rand() * 255, rand() * 255],
  }));
  const data = new Uint8Array(3 * width * height);
  for (let y = 0; y < height; ++y)
    for (let x = 0; x < width; ++x) {
      const u = x / width, v = y / height, n = noise(u, v);
      const horizon = 0.45 + 0.1 * (n - 0.5);
      const t = Math.min(1, Math.max(0, (v - horizon) * 12 + 0.5));
      let c = sky.map((k, i) => k * (1 - t) + ground[i] * t + (n - 0.5) * 60);
      for (const sh of shapes) {
        const d = Math.hypot(u - sh.x, (v - sh.y) * height / width) / sh.r;
        const a = Math.min(1, Math.max(0, (1 - d) * 6));
        c = c.map((k, i) => k * (1 - a) + a * (sh.c[i] * (0.6 + 0.8 * n)));
      }
      for (let i = 0; i < 3; ++i)
        data[3 * (y * width + x) + i] = Math.round(Math.min(255, Math.max(0, c[i] + (rand() - 0.5) * 10)));
    }
  return {width, height, data};
}

export function writeBmp(path, {width, height, data}) {
  const stride = (3 * width + 3) & ~3, size = 54 + stride * height;
  const b = Buffer.alloc(size);
  b.write('BM', 0, 'latin1');
  b.writeUInt32LE(size, 2);
  b.writeUInt32LE(54, 10);
  b.writeUInt32LE(40, 14);
  b.writeInt32LE(width, 18);
  b.writeInt32LE(height, 22); // bottom row first
  b.writeUInt16LE(1, 26);
  b.writeUInt16LE(24, 28);
  b.writeUInt32LE(stride * height, 34);
  for (let y = 0; y < height; ++y) {
    const row = 54 + (height - 1 - y) * stride;
    for (let x = 0; x < width; ++x)
      for (let i = 0; i < 3; ++i) b[row + 3 * x + i] = data[3 * (y * width + x) + 2 - i];
  }
  fs.writeFileSync(path, b);
}

// 8-bit RGB or RGBA PNGs without interlacing: what the lab and the browser
// write. Comes back as RGB, top row first.
export function readPng(bytes) {
  if (bytes.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let at = 8, width = 0, height = 0, type = 0;
  const idat = [];
  while (at < bytes.length) {
    const len = bytes.readUInt32BE(at), kind = bytes.toString('latin1', at + 4, at + 8);
    const body = bytes.subarray(at + 8, at + 8 + len);
    if (kind === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      type = body[9];
      if (body[8] !== 8 || (type !== 2 && type !== 6) || body[12] !== 0)
        throw new Error(`PNG layout not handled: depth ${body[8]}, colour type ${type}, interlace ${body[12]}`);
    } else if (kind === 'IDAT') {
      idat.push(body);
    }
    at += 12 + len;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const bpp = type === 6 ? 4 : 3, stride = width * bpp;
  const px = new Uint8Array(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= bpp ? px[y * stride + i - bpp] : 0, b = y ? px[(y - 1) * stride + i] : 0;
      const c = i >= bpp && y ? px[(y - 1) * stride + i - bpp] : 0;
      let p = line[i];
      if (filter === 1) p += a;
      else if (filter === 2) p += b;
      else if (filter === 3) p += (a + b) >> 1;
      else if (filter === 4) {
        const q = a + b - c, pa = Math.abs(q - a), pb = Math.abs(q - b), pc = Math.abs(q - c);
        p += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      px[y * stride + i] = p & 255;
    }
  }
  const data = new Uint8Array(3 * width * height);
  for (let i = 0; i < width * height; ++i)
    for (let k = 0; k < 3; ++k) data[3 * i + k] = px[bpp * i + k];
  return {width, height, data};
}
