// The WebAssembly module (quorvel.js, quorvel.wasm) behind plain calls: the
// encoder's WAV file for a text, and receivers that take float samples and
// give messages. Used by the page (encoding) and the receiving worker. The
// module feeds its receivers through the hosts' one loop and says how its
// messages are laid out; nothing of the format is copied here.
import QuorvelModule from './quorvel.js';

// Frames copied into the module a call.
const BlockFrames = 4096;
const decoder = new TextDecoder();

export async function loadCodec() {
    const m = await QuorvelModule();
    const longest = m._QuorvelWebLongestMessage();
    const statusWords = (status) => m.UTF8ToString(m._QuorvelReceiverStatusText(status));
    // QuorvelWebMeasure's indexes by name (web/web_exports.h), and the room
    // for a message's text.
    const Measure = { count: m._QuorvelWebMeasures() };
    for (let i = 0; i < Measure.count; i++) Measure[m.UTF8ToString(m._QuorvelWebMeasureName(i))] = i;
    const TextCapacity = m._QuorvelWebTextRoom();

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
        const status = m._QuorvelWebCreateReceiver(sampleRate, channels, slot);
        const receiver = m.HEAPU32[slot >> 2];
        m._free(slot);
        if (status !== 0) return { words: statusWords(status) };
        const block = m._malloc(BlockFrames * channels * 4);
        const measures = m._malloc(Measure.count * 8);
        const text = m._malloc(TextCapacity);
        const shown = m._malloc(TextCapacity);
        const wordsRoom = 512;
        const words = m._malloc(wordsRoom);

        function take(found) {
            for (;;) {
                const taken = m._QuorvelWebTakeMessage(receiver, measures, text, shown);
                if (taken !== 1) return found;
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
                const status = m._QuorvelWebPush(receiver, block, frames);
                take(found);
                if (status !== 0) throw new Error(statusWords(status));
                start += frames;
            }
            return found;
        }

        // The end of the stream: the last messages, and what was heard.
        function finish() {
            const status = m._QuorvelWebFinish(receiver);
            const found = take([]);
            if (status !== 0) throw new Error(statusWords(status));
            m._QuorvelWebHeardWords(receiver, words, wordsRoom);
            return { messages: found, heard: m.UTF8ToString(words) };
        }

        function destroy() {
            m._QuorvelWebDestroyReceiver(receiver);
            for (const p of [block, measures, text, shown, words]) m._free(p);
        }

        return { receiver: { push, finish, destroy } };
    }

    return { longest, encode, createReceiver };
}
