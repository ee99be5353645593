// A WAV (or RF64) file's samples read where they lie, at the file's own
// rate and in pieces, so that a recording of hours never needs its whole
// sound decoded in memory: PCM of 8, 16, 24 or 32 bits and float of 32 or
// 64 bits, plain or WAVE_FORMAT_EXTENSIBLE. Anything else is left to the
// browser's decoder (null).

const encodings = {
    1: { 8: 'u8', 16: 's16', 24: 's24', 32: 's32' },
    3: { 32: 'f32', 64: 'f64' },
};

// The format and where the samples are, or null when the bytes are no WAV
// file this reads.
export function readWavHeader(buffer) {
    const view = new DataView(buffer);
    const tag = (at) => String.fromCharCode(view.getUint8(at), view.getUint8(at + 1), view.getUint8(at + 2),
        view.getUint8(at + 3));
    if (buffer.byteLength < 12 || !['RIFF', 'RF64'].includes(tag(0)) || tag(8) !== 'WAVE') return null;
    let format = null;
    let ds64Data = null;
    for (let at = 12; at + 8 <= buffer.byteLength;) {
        const id = tag(at);
        const size = view.getUint32(at + 4, true);
        if (id === 'ds64' && size >= 24) {
            ds64Data = view.getUint32(at + 16, true) + view.getUint32(at + 20, true) * 2 ** 32;
        } else if (id === 'fmt ' && size >= 16) {
            let code = view.getUint16(at + 8, true);
            if (code === 0xFFFE && size >= 40) code = view.getUint16(at + 32, true);
            const bits = view.getUint16(at + 22, true);
            const encoding = encodings[code] && encodings[code][bits];
            if (!encoding) return null;
            format = { encoding, bytes: bits / 8, channels: view.getUint16(at + 10, true),
                sampleRate: view.getUint32(at + 12, true) };
        } else if (id === 'data') {
            if (!format || format.channels === 0) return null;
            const start = at + 8;
            // A size the writer could not know (0, a placeholder, RF64's
            // 0xFFFFFFFF) or one past the end: the samples run to the end.
            let length = size === 0xFFFFFFFF && ds64Data ? ds64Data : size;
            if (length === 0 || start + length > buffer.byteLength) length = buffer.byteLength - start;
            const frameBytes = format.bytes * format.channels;
            return { ...format, start, frames: Math.floor(length / frameBytes), frameBytes };
        }
        at += 8 + size + (size & 1);
    }
    return null;
}

// Interleaved float samples of frames [from, from + count).
export function readWavFrames(buffer, header, from, count) {
    const view = new DataView(buffer, header.start + from * header.frameBytes, count * header.frameBytes);
    const values = count * header.channels;
    const out = new Float32Array(values);
    const step = header.bytes;
    switch (header.encoding) {
        case 'u8': for (let i = 0; i < values; i++) out[i] = (view.getUint8(i) - 128) / 128; break;
        case 's16': for (let i = 0; i < values; i++) out[i] = view.getInt16(i * step, true) / 32768; break;
        case 's24':
            for (let i = 0; i < values; i++) {
                const low = view.getUint16(i * step, true);
                out[i] = ((view.getInt8(i * step + 2) * 65536) + low) / 8388608;
            }
            break;
        case 's32': for (let i = 0; i < values; i++) out[i] = view.getInt32(i * step, true) / 2147483648; break;
        case 'f32': for (let i = 0; i < values; i++) out[i] = view.getFloat32(i * step, true); break;
        default: for (let i = 0; i < values; i++) out[i] = view.getFloat64(i * step, true); break;
    }
    return out;
}
