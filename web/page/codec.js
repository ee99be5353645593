// The WebAssembly module (quorvel.js, quorvel.wasm) behind plain calls: the
// encoder's WAV file for a text, and receivers that take float samples and
// give messages. Used by the page (encoding) and the receiving worker.
import QuorvelModule from './quorvel.js';

// QuorvelWebMeasure's indexes (web/web_exports.h).
const Measure = { startFrame: 0, endFrame: 1, confidence: 2, snrDb: 3, rateRatio: 4, channel: 5,
    toneLevelDbfs: 6, textBytes: 7, shownBytes: 8, count: 9 };
const TextCapacity = 3 * 1999;
// Frames pushed a call: a short block never fills the receiver's queue.
const BlockFrames = 4096;
const QueueFull = -6;
const decoder = new TextDecoder();

export async function loadCodec() {
    const m = await QuorvelModule();
    const longest = m._QuorvelWebLongestMessage();
    const statusWords = (status) => m.UTF8ToString(m._QuorvelReceiverStatusText(status));

    // The WAV file's bytes for `text`, or the host's words for why there is none.
    function encode(text) {
        const units = text.length + 1;
        const message = m._malloc(units * 2);
        const out = m._malloc(8);
        try {
            const wide = new Uint16Array(m.HEAPU8.buffer, message, units);
            for (let i = 0; i < text.length; i++) wide[i] = text.charCodeAt(i);
            wide[text.length] = 0;
            const bytes = m._QuorvelWebEncode(message, out, out + 4);
            const length = m.HEAPU32[out >> 2];
            const status = m.HEAP32[(out + 4) >> 2];
            if (bytes === 0) return { words: m.UTF8ToString(m._QuorvelWebEncodeWords(status)) };
            const wav = m.HEAPU8.slice(bytes, bytes + length);
            m._QuorvelWebRelease(bytes);
            return { wav };
        } finally {
            m._free(message);
            m._free(out);
        }
    }

    // A receiver of `channels` interleaved channels at `sampleRate`, or words.
    function createReceiver(sampleRate, channels) {
        const slot = m._malloc(4);
        const status = m._QuorvelReceiverCreate(sampleRate, channels, slot);
        const receiver = m.HEAPU32[slot >> 2];
        m._free(slot);
        if (status !== 0) return { words: statusWords(status) };
        const block = m._malloc(BlockFrames * channels * 4);
        const used = m._malloc(4);
        const measures = m._malloc(Measure.count * 8);
        const text = m._malloc(TextCapacity);
        const shown = m._malloc(TextCapacity);
        const wordsRoom = 512;
        const words = m._malloc(wordsRoom);

        function take(found) {
            for (;;) {
                const taken = m._QuorvelWebTakeMessage(receiver, measures, text, shown);
                if (taken !== 1) return taken;
                const v = new Float64Array(m.HEAPU8.buffer, measures, Measure.count);
                found.push({
                    text: decoder.decode(m.HEAPU8.subarray(text, text + v[Measure.textBytes])),
                    shown: decoder.decode(m.HEAPU8.subarray(shown, shown + v[Measure.shownBytes])),
                    startSeconds: v[Measure.startFrame] / sampleRate,
                    endSeconds: v[Measure.endFrame] / sampleRate,
                    confidence: v[Measure.confidence],
                    snrDb: v[Measure.snrDb],
                    rateRatio: v[Measure.rateRatio],
                    channel: v[Measure.channel],
                    toneLevelDbfs: v[Measure.toneLevelDbfs],
                });
            }
        }

        // Pushes interleaved samples; gives the messages they completed.
        function push(samples) {
            const found = [];
            const total = samples.length / channels;
            for (let start = 0; start < total;) {
                const frames = Math.min(BlockFrames, total - start);
                m.HEAPF32.set(samples.subarray(start * channels, (start + frames) * channels), block >> 2);
                let done = 0;
                while (done < frames) {
                    const status = m._QuorvelReceiverPushFloat(receiver, block + done * channels * 4, frames - done, used);
                    done += m.HEAPU32[used >> 2];
                    if (status !== 0 && status !== QueueFull) throw new Error(statusWords(status));
                    take(found);
                }
                start += frames;
            }
            return found;
        }

        // The end of the stream: the last messages, and what was heard.
        function finish() {
            const found = [];
            let status;
            do {
                status = m._QuorvelReceiverFlush(receiver);
                take(found);
            } while (status === QueueFull);
            if (status !== 0) throw new Error(statusWords(status));
            m._QuorvelWebHeardWords(receiver, sampleRate, words, wordsRoom);
            return { messages: found, heard: m.UTF8ToString(words) };
        }

        function destroy() {
            m._QuorvelReceiverDestroy(receiver);
            for (const p of [block, used, measures, text, shown, words]) m._free(p);
        }

        return { receiver: { push, finish, destroy } };
    }

    return { longest, encode, createReceiver };
}
