// The page's receiver, off the page's thread: recordings decoded by the
// page, and the microphone's samples from the capture worklet, through the
// receiver in WebAssembly. Each message found, and the live picture's
// levels, go back to the page.
import { loadCodec } from './codec.js';
import { createLevels } from './levels.js';

const ready = loadCodec();
let live = null;  // { receiver, measure, port }

// The receivers of files being read, by id.
const files = new Map();

// The host's words for a format the receiver does not take, or ''.
function refusal(sampleRate, channels) {
    if (channels < 1 || channels > 8) return `the sound has ${channels} channels; the receiver takes 1 to 8`;
    if (sampleRate < 8000 || sampleRate > 96000) {
        return `the sample rate is ${sampleRate} Hz; the receiver takes 8000 to 96000 Hz`;
    }
    return '';
}

function fileStart(codec, { id, sampleRate, channels }) {
    const words = refusal(sampleRate, channels);
    const made = words ? { words } : codec.createReceiver(sampleRate, channels);
    files.set(id, made.words ? { words: made.words } : { receiver: made.receiver, messages: [] });
}

function filePiece({ id, samples }) {
    const file = files.get(id);
    if (!file || file.words) return;
    for (const message of file.receiver.push(samples)) file.messages.push(message);
}

function fileEnd({ id }) {
    const file = files.get(id);
    files.delete(id);
    if (!file) return { id, messages: [], words: 'the file was not started' };
    if (file.words) return { id, messages: [], words: file.words };
    try {
        const end = file.receiver.finish();
        return { id, messages: file.messages.concat(end.messages), words: end.heard };
    } finally {
        file.receiver.destroy();
    }
}

function startListening(codec, { port, sampleRate }) {
    const made = codec.createReceiver(sampleRate, 1);
    if (made.words) {
        postMessage({ type: 'failed', words: made.words });
        return;
    }
    live = { receiver: made.receiver, measure: createLevels(sampleRate), port };
    port.onmessage = ({ data }) => {
        if (!live) return;
        for (const message of live.receiver.push(data)) postMessage({ type: 'message', message });
        const levels = live.measure(data);
        if (levels.length) postMessage({ type: 'levels', levels });
    };
}

function stopListening() {
    if (!live) return;
    const { receiver, port } = live;
    live = null;
    port.close();
    for (const message of receiver.finish().messages) postMessage({ type: 'message', message });
    receiver.destroy();
}

onmessage = async ({ data }) => {
    let codec;
    try {
        codec = await ready;
    } catch (failure) {
        postMessage({ type: 'failed', words: `the receiver could not start: ${failure.message}` });
        return;
    }
    try {
        if (data.type === 'file-start') fileStart(codec, data);
        else if (data.type === 'file-piece') filePiece(data);
        else if (data.type === 'file-end') postMessage({ type: 'file', ...fileEnd(data) });
        else if (data.type === 'listen') startListening(codec, data);
        else if (data.type === 'stop') stopListening();
    } catch (failure) {
        if (data.id !== undefined) {
            const file = files.get(data.id);
            if (file && file.receiver) file.receiver.destroy();
            files.set(data.id, { words: failure.message });
            if (data.type === 'file-end') postMessage({ type: 'file', ...fileEnd(data) });
        } else {
            postMessage({ type: 'failed', words: failure.message });
        }
    }
};
