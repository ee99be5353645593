// The page's receiver, off the page's thread: recordings decoded by the
// page, and the microphone's samples from the capture worklet, through the
// receiver in WebAssembly. Each message found, and the live picture's
// levels, go back to the page.
import { loadCodec } from './codec.js';
import { createLevels } from './levels.js';

const ready = loadCodec();
let live = null;  // { receiver, measure, port }

function interleave(channels) {
    const frames = channels[0].length;
    const out = new Float32Array(frames * channels.length);
    channels.forEach((channel, c) => {
        for (let i = 0; i < frames; i++) out[i * channels.length + c] = channel[i];
    });
    return out;
}

function receiveFile(codec, { id, sampleRate, channels }) {
    const made = codec.createReceiver(sampleRate, channels.length);
    if (made.words) return { id, messages: [], words: made.words };
    const { receiver } = made;
    try {
        const messages = receiver.push(interleave(channels));
        const end = receiver.finish();
        return { id, messages: messages.concat(end.messages), words: end.heard };
    } finally {
        receiver.destroy();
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
        if (data.type === 'file') postMessage({ type: 'file', ...receiveFile(codec, data) });
        else if (data.type === 'listen') startListening(codec, data);
        else if (data.type === 'stop') stopListening();
    } catch (failure) {
        postMessage({ type: 'failed', id: data.id, words: failure.message });
    }
};
