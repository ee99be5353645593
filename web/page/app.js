// The page: the message's WAV file as it is typed, recordings read through
// the receiver, and listening on the microphone. Encoding runs here (it
// takes milliseconds); receiving runs in a worker, fed by an AudioWorklet.
import { createPicture } from './picture.js';

const $ = (id) => document.getElementById(id);
const status = $('status');
const say = (words) => { status.textContent = words; };
const utf8 = new TextEncoder();

function addMessage(message, when) {
    const item = document.createElement('li');
    item.className = 'message';
    item.dataset.text = message.text;
    const text = document.createElement('div');
    text.className = 'text';
    text.textContent = message.shown;
    const measures = document.createElement('div');
    measures.className = 'measures';
    measures.textContent = `${when} · confidence ${message.confidence.toFixed(2)} · SNR ${message.snrDb.toFixed(1)} dB`;
    item.append(text, measures);
    $('messages').append(item);
}

// Sending: a new file for every change of the text.
function startSending(codec) {
    const message = $('message');
    const download = $('download');
    const play = $('play');
    let url = null;
    let player = null;

    function withdraw() {
        if (url) URL.revokeObjectURL(url);
        url = null;
        download.removeAttribute('href');
        download.setAttribute('aria-disabled', 'true');
        play.disabled = true;
    }

    function update() {
        const bytes = utf8.encode(message.value).length;
        $('count').textContent = `${bytes} of ${codec.longest} bytes`;
        withdraw();
        if (bytes > codec.longest) {
            say(`the message is ${bytes} bytes long; the format carries at most ${codec.longest}`);
            return;
        }
        const made = codec.encode(message.value);
        if (made.words) {
            say(`message.wav: ${made.words}`);
            return;
        }
        if (status.dataset.from === 'send') say('');
        url = URL.createObjectURL(new Blob([made.wav], { type: 'audio/wav' }));
        download.href = url;
        download.removeAttribute('aria-disabled');
        play.disabled = false;
    }

    message.addEventListener('input', () => { status.dataset.from = 'send'; update(); });
    download.addEventListener('click', (event) => { if (!url) event.preventDefault(); });
    play.addEventListener('click', () => {
        if (player) player.pause();
        player = new Audio(url);
        player.play().catch((failure) => say(`cannot play the message: ${failure.message}`));
    });
    update();
}

// A worker's replies, by kind.
function startWorker() {
    const worker = new Worker(new URL('./receiver_worker.js', import.meta.url), { type: 'module' });
    const handlers = {};
    worker.onmessage = ({ data }) => handlers[data.type] && handlers[data.type](data);
    worker.onerror = (event) => say(`the receiver stopped: ${event.message || 'its worker failed'}`);
    return { worker, handlers };
}

// Reading recordings: the browser decodes, the worker receives.
function startReading({ worker, handlers }) {
    let next = 0;
    const pending = new Map();
    handlers.file = ({ id, messages, words }) => {
        const name = pending.get(id);
        pending.delete(id);
        for (const m of messages) addMessage(m, `${name} at ${m.startSeconds.toFixed(2)} s`);
        say(messages.length ? `${name}: ${messages.length} message${messages.length === 1 ? '' : 's'}` : `${name}: ${words}`);
    };

    async function read(file) {
        status.dataset.from = 'file';
        say(`reading ${file.name} ...`);
        let sound;
        try {
            // The rate only bounds the decoding context; the receiver takes any.
            const context = new OfflineAudioContext(1, 1, 48000);
            sound = await context.decodeAudioData(await file.arrayBuffer());
        } catch (failure) {
            say(`${file.name}: not a sound file that this browser decodes (${failure.message || failure.name})`);
            return;
        }
        const channels = [];
        for (let c = 0; c < sound.numberOfChannels; c++) channels.push(sound.getChannelData(c));
        const id = next++;
        pending.set(id, file.name);
        worker.postMessage({ type: 'file', id, sampleRate: sound.sampleRate, channels }, channels.map((c) => c.buffer));
    }

    $('file').addEventListener('change', (event) => {
        const [file] = event.target.files;
        if (file) read(file);
    });
    document.addEventListener('dragover', (event) => {
        event.preventDefault();
        document.body.classList.add('dropping');
    });
    document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        document.body.classList.remove('dropping');
        const [file] = event.dataTransfer.files;
        if (file) read(file);
    });
}

function microphoneWords(failure) {
    if (failure.name === 'NotAllowedError' || failure.name === 'SecurityError') return 'the microphone was refused';
    if (failure.name === 'NotFoundError' || failure.name === 'OverconstrainedError') return 'no microphone was found';
    if (failure.name === 'NotReadableError') return 'the microphone cannot be read (is another program using it?)';
    return `the microphone cannot be opened: ${failure.message || failure.name}`;
}

// Listening: microphone -> worklet -> worker, messages and levels back.
function startListening({ worker, handlers }) {
    const button = $('listen');
    const picture = createPicture($('picture'));
    let session = null;
    handlers.message = ({ message }) => addMessage(message, new Date().toLocaleTimeString());
    handlers.levels = ({ levels }) => picture.add(levels);
    handlers.failed = ({ words }) => say(words);

    function setListening(on) {
        button.setAttribute('aria-pressed', String(on));
        button.textContent = on ? 'Stop listening' : 'Listen on the microphone';
        $('picture-frame').hidden = !on;
    }

    async function open() {
        if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
            throw new Error('this browser gives no microphone to this page (it must come from https or 127.0.0.1)');
        }
        if (typeof AudioWorkletNode !== 'function') throw new Error('this browser has no AudioWorklet: it cannot listen');
        let stream;
        try {
            stream = await navigator.mediaDevices.getUserMedia({
                audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
            });
        } catch (failure) {
            throw new Error(microphoneWords(failure));
        }
        const context = new AudioContext();
        await context.audioWorklet.addModule(new URL('./capture_worklet.js', import.meta.url));
        const node = new AudioWorkletNode(context, 'quorvel-capture', {
            numberOfInputs: 1, numberOfOutputs: 0, channelCount: 1, channelCountMode: 'explicit',
        });
        const channel = new MessageChannel();
        node.port.postMessage({ port: channel.port1 }, [channel.port1]);
        worker.postMessage({ type: 'listen', port: channel.port2, sampleRate: context.sampleRate }, [channel.port2]);
        context.createMediaStreamSource(stream).connect(node);
        await context.resume();
        return { stream, context, rate: context.sampleRate };
    }

    function close() {
        session.stream.getTracks().forEach((track) => track.stop());
        session.context.close();
        worker.postMessage({ type: 'stop' });
        session = null;
        setListening(false);
    }

    button.addEventListener('click', async () => {
        status.dataset.from = 'listen';
        if (session) {
            close();
            say('stopped listening');
            return;
        }
        button.disabled = true;
        try {
            session = await open();
            picture.clear();
            setListening(true);
            say(`listening at ${session.rate} Hz`);
        } catch (failure) {
            say(failure.message);
        } finally {
            button.disabled = false;
        }
    });
}

async function start() {
    if (typeof WebAssembly !== 'object') {
        say('this browser has no WebAssembly: the page can neither encode nor receive');
        return;
    }
    const { loadCodec } = await import('./codec.js');
    let codec;
    try {
        codec = await loadCodec();
    } catch (failure) {
        say(`the encoder could not start: ${failure.message}`);
        return;
    }
    startSending(codec);
    const receiving = startWorker();
    startReading(receiving);
    startListening(receiving);
    document.body.dataset.ready = 'true';
}

start();
