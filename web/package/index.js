// QuorvelText2WAV for JavaScript: the encoder, the exact decoder and the
// streaming receiver of the C++ libraries, compiled to WebAssembly. The
// module (quorvel.js) carries its WebAssembly inside it and is instantiated
// here, once, when this file is imported; every call after that is
// synchronous. The same file serves Node, browsers and bundlers.
import QuorvelModule from './quorvel.js';

const m = await QuorvelModule();

// Frames copied into the module's memory a call.
const BlockFrames = 4096;
// QuorvelReceiverNoMemory (receiver.h): its words serve for any of the
// module's memory.
const NoMemory = -4;
const WordsRoom = 512;
const utf8 = new TextDecoder();
const toUtf8 = new TextEncoder();

/** The longest message, in bytes of UTF-8. */
export const longestMessage = m._QuorvelWebLongestMessage();

// QuorvelWebMeasure's indexes by name (web_exports.h), and the room for
// either text of a message, as the module gives them.
const Measure = { count: m._QuorvelWebMeasures() };
for (let i = 0; i < Measure.count; i++) Measure[m.UTF8ToString(m._QuorvelWebMeasureName(i))] = i;
const TextRoom = m._QuorvelWebTextRoom();

const statusWords = (status) => m.UTF8ToString(m._QuorvelReceiverStatusText(status));

/**
 * The WAV file for `text`: the bytes text2wav encode writes.
 * @param {string} text
 * @returns {Uint8Array}
 */
export function encode(text) {
    if (typeof text !== 'string') throw new TypeError('the message must be a string');
    // The library's text ends at its first zero.
    if (text.includes('\0')) throw new Error('a message cannot hold a zero character (U+0000)');
    // Its bytes as the library counts them: an unpaired surrogate is sent as
    // U+FFFD, three bytes, as TextEncoder counts it too.
    const words = m._malloc(WordsRoom);
    try {
        if (words === 0) throw new Error(statusWords(NoMemory));
        if (m._QuorvelWebMessageTooLong(toUtf8.encode(text).length, words, WordsRoom) !== 0) {
            throw new Error(m.UTF8ToString(words));
        }
    } finally {
        m._free(words);
    }
    const units = text.length + 1;
    const message = m._malloc(units * 2);
    const out = m._malloc(8);
    try {
        if (message === 0 || out === 0) throw new Error(statusWords(NoMemory));
        const wide = new Uint16Array(m.HEAPU8.buffer, message, units);
        for (let i = 0; i < text.length; i++) wide[i] = text.charCodeAt(i);
        wide[text.length] = 0;
        const wav = m._QuorvelWebEncode(message, out, out + 4);
        const length = m.HEAPU32[out >> 2];
        const status = m.HEAP32[(out + 4) >> 2];
        if (wav === 0) throw new Error(m.UTF8ToString(m._QuorvelWebEncodeWords(status)));
        const file = m.HEAPU8.slice(wav, wav + length);
        m._QuorvelWebRelease(wav);
        return file;
    } finally {
        m._free(message);
        m._free(out);
    }
}

// The bytes of an ArrayBuffer or of any view of one.
function bytesOf(data) {
    if (data instanceof Uint8Array) return data;
    if (data instanceof ArrayBuffer) return new Uint8Array(data);
    if (ArrayBuffer.isView(data)) return new Uint8Array(data.buffer, data.byteOffset, data.byteLength);
    throw new TypeError('the WAV file must be a Uint8Array, another view of bytes or an ArrayBuffer');
}

/**
 * The text of a WAV file as text2wav decode reads it (the exact decoder:
 * 8000 Hz, the signal from the first sample on).
 * @param {Uint8Array | ArrayBuffer | ArrayBufferView} wav
 * @returns {string}
 */
export function decode(wav) {
    const bytes = bytesOf(wav);
    const held = m._malloc(Math.max(bytes.length, 1));
    const flag = m._malloc(4);
    try {
        if (held === 0 || flag === 0) throw new Error(statusWords(NoMemory));
        m.HEAPU8.set(bytes, held);
        const answer = m._QuorvelWebDecode(held, bytes.length, flag);
        if (answer === 0) throw new Error(statusWords(NoMemory));
        const decoded = m.HEAP32[flag >> 2] === 1;
        const end = m.HEAPU8.indexOf(0, answer);
        const text = utf8.decode(m.HEAPU8.subarray(answer, end));
        m._QuorvelWebRelease(answer);
        if (!decoded) throw new Error(text);
        return text;
    } finally {
        m._free(held);
        m._free(flag);
    }
}

// The module's memory of a receiver, released with it.
function release(parts) {
    m._QuorvelWebDestroyReceiver(parts.receiver);
    for (const p of parts.blocks) m._free(p);
}
const unreleased = typeof FinalizationRegistry === 'function' ? new FinalizationRegistry(release) : null;

// One message taken from the module: the fields of text2wav receive --json,
// and the text as its lines show it (controls as U+FFFD), not enumerated.
function message(v, text, shown, sampleRate) {
    const found = {
        text,
        start_seconds: v[Measure.startFrame] / sampleRate,
        end_seconds: v[Measure.endFrame] / sampleRate,
        confidence: v[Measure.confidence],
        snr_db: v[Measure.snrDb],
        rate_ratio: v[Measure.rateRatio],
        channel: v[Measure.channel],
        tone_level_dbfs: v[Measure.toneLevelDbfs],
        mean_margin: v[Measure.meanMargin],
        min_margin: v[Measure.minMargin],
    };
    Object.defineProperty(found, 'shown', { value: shown, enumerable: false });
    return found;
}

/**
 * A streaming receiver of `channels` interleaved channels at `sampleRate`:
 * samples in, messages out as soon as each one ends.
 */
export class Receiver {
    #parts;
    #sampleRate;
    #channels;
    #heard = '';

    constructor(sampleRate, channels = 1) {
        if (!Number.isInteger(sampleRate) || !Number.isInteger(channels) || sampleRate < 0 || channels < 0 ||
            sampleRate > 0xffffffff || channels > 0xffffffff) {
            throw new TypeError('the sample rate and the channel count must be whole numbers');
        }
        const slot = m._malloc(4);
        if (slot === 0) throw new Error(statusWords(NoMemory));
        const status = m._QuorvelWebCreateReceiver(sampleRate, channels, slot);
        const receiver = m.HEAPU32[slot >> 2];
        m._free(slot);
        if (status !== 0) throw new Error(statusWords(status));
        const blocks = [BlockFrames * channels * 4, Measure.count * 8, TextRoom, TextRoom, WordsRoom]
            .map((bytes) => m._malloc(bytes));
        this.#parts = { receiver, blocks };
        if (blocks.includes(0)) {
            this.close();
            throw new Error(statusWords(NoMemory));
        }
        this.#sampleRate = sampleRate;
        this.#channels = channels;
        if (unreleased) unreleased.register(this, this.#parts, this);
    }

    #open() {
        if (!this.#parts) throw new Error('the receiver has been closed');
        return this.#parts;
    }

    #take(found) {
        const { receiver, blocks: [, measures, text, shown] } = this.#parts;
        for (;;) {
            const taken = m._QuorvelWebTakeMessage(receiver, measures, text, shown);
            if (taken !== 1) {
                if (taken < 0) throw new Error(statusWords(taken));
                return found;
            }
            const v = new Float64Array(m.HEAPU8.buffer, measures, Measure.count);
            found.push(message(v, utf8.decode(m.HEAPU8.subarray(text, text + v[Measure.textBytes])),
                utf8.decode(m.HEAPU8.subarray(shown, shown + v[Measure.shownBytes])), this.#sampleRate));
        }
    }

    /**
     * Pushes interleaved samples (full scale ±1); gives the messages they
     * completed, oldest first.
     * @param {Float32Array} samples
     */
    push(samples) {
        const { receiver, blocks: [block] } = this.#open();
        const channels = this.#channels;
        // Integer samples would be taken at a scale 32768 times full scale.
        if (ArrayBuffer.isView(samples) && !(samples instanceof Float32Array || samples instanceof Float64Array)) {
            throw new TypeError('the samples must be floats, full scale ±1 (a Float32Array)');
        }
        const floats = samples instanceof Float32Array ? samples : Float32Array.from(samples);
        if (floats.length % channels !== 0) {
            throw new Error(`${floats.length} samples are not whole frames of ${channels} channels`);
        }
        const found = [];
        const total = floats.length / channels;
        for (let start = 0; start < total;) {
            const frames = Math.min(BlockFrames, total - start);
            m.HEAPF32.set(floats.subarray(start * channels, (start + frames) * channels), block >> 2);
            const status = m._QuorvelWebPush(receiver, block, frames);
            this.#take(found);
            if (status !== 0) throw new Error(statusWords(status));
            start += frames;
        }
        return found;
    }

    /**
     * The stream has ended: gives the last messages. Samples pushed after it
     * are refused.
     */
    flush() {
        const { receiver, blocks: [, , , , words] } = this.#open();
        const status = m._QuorvelWebFinish(receiver);
        const found = this.#take([]);
        if (status !== 0) throw new Error(statusWords(status));
        m._QuorvelWebHeardWords(receiver, words, WordsRoom);
        this.#heard = m.UTF8ToString(words);
        return found;
    }

    /**
     * What the receiver heard, in text2wav receive's words for a sound that
     * gave no message; known once the stream is flushed ('' before).
     */
    get heard() {
        return this.#heard;
    }

    /** Releases the receiver's memory now rather than when it is collected. */
    close() {
        if (!this.#parts) return;
        if (unreleased) unreleased.unregister(this);
        release(this.#parts);
        this.#parts = null;
    }
}

/**
 * Every message in a whole recording of `channels` interleaved channels at
 * `sampleRate`, as text2wav receive --json finds them in a file.
 * @param {Float32Array} samples
 * @param {number} sampleRate
 * @param {number} [channels=1]
 */
export function receive(samples, sampleRate, channels = 1) {
    const receiver = new Receiver(sampleRate, channels);
    try {
        return [...receiver.push(samples), ...receiver.flush()];
    } finally {
        receiver.close();
    }
}
