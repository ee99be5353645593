// The page: the message's WAV file as it is typed, recordings read through
// the receiver, and listening on the microphone. Encoding runs here (it
// takes milliseconds); receiving runs in a worker, fed by an AudioWorklet.
import { createPicture } from './picture.js';
import { readWavFrames, readWavHeader } from './wav_file.js';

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

// How long typing must pause before the message's file is made: a long
// message takes tens of milliseconds to encode, too long for every key.
const TypingPauseMs = 300;

// Sending: the message's file, made once typing pauses, or at once when it
// is asked for (download, play).
function startSending(codec) {
    const message = $('message');
    const download = $('download');
    const play = $('play');
    let url = null;
    let player = null;
    let stale = true;
    let timer = null;

    function withdraw() {
        if (url) URL.revokeObjectURL(url);
        url = null;
        download.removeAttribute('href');
        download.setAttribute('aria-disabled', 'true');
        play.disabled = true;
    }

    // The host's words for a message it would refuse, or ''.
    function refusal() {
        if (message.value.includes('\0')) return 'the message is not UTF-8 text without zero bytes';
        const bytes = utf8.encode(message.value).length;
        if (bytes > codec.longest) return `the message is ${bytes} bytes long; the format carries at most ${codec.longest}`;
        return '';
    }

    // Makes the file now, if the text changed since the last one.
    function make() {
        clearTimeout(timer);
        if (!stale) return;
        stale = false;
        withdraw();
        const words = refusal();
        if (words) {
            say(words);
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

    function changed() {
        stale = true;
        const bytes = utf8.encode(message.value).length;
        $('count').textContent = `${bytes} of ${codec.longest} bytes`;
        const words = refusal();
        if (words) {
            make();
            return;
        }
        // Offered again once typing pauses; a click makes it at once.
        download.removeAttribute('aria-disabled');
        play.disabled = false;
        clearTimeout(timer);
        timer = setTimeout(make, TypingPauseMs);
    }

    message.addEventListener('input', () => { status.dataset.from = 'send'; changed(); });
    download.addEventListener('click', (event) => {
        make();
        if (!url) event.preventDefault();
    });
    // A link takes Enter; as a button it takes Space too.
    download.addEventListener('keydown', (event) => {
        if (event.key !== ' ') return;
        event.preventDefault();
        download.click();
    });
    play.addEventListener('click', () => {
        make();
        if (!url) return;
        if (player) player.pause();
        player = new Audio(url);
        player.play().catch((failure) => say(`cannot play the message: ${failure.message}`));
    });
    changed();
    make();
}

// A worker's replies, by kind.
function startWorker() {
    const worker = new Worker(new URL('./receiver_worker.js', import.meta.url), { type: 'module' });
    const handlers = {};
    worker.onmessage = ({ data }) => handlers[data.type] && handlers[data.type](data);
    worker.onerror = (event) => say(`the receiver stopped: ${event.message || 'its worker failed'}`);
    return { worker, handlers };
}

// Frames handed to the worker at a time.
const PieceFrames = 1 << 16;

// A size in words: "3.2 GB".
function sizeWords(bytes) {
    const units = [['GB', 2 ** 30], ['MB', 2 ** 20], ['kB', 2 ** 10]];
    for (const [unit, scale] of units) if (bytes >= scale) return `${(bytes / scale).toFixed(1)} ${unit}`;
    return `${bytes} bytes`;
}

// Reading recordings: a WAV file's samples where they lie, at its own rate
// and in pieces; other formats through the browser's decoder. The worker
// receives; files are read one after another, in the order given.
function startReading({ worker, handlers }) {
    let next = 0;
    const pending = new Map();
    handlers.file = ({ id, messages, words }) => {
        const { name, done } = pending.get(id);
        pending.delete(id);
        for (const m of messages) addMessage(m, `${name} at ${m.startSeconds.toFixed(2)} s`);
        say(messages.length ? `${name}: ${messages.length} message${messages.length === 1 ? '' : 's'}` : `${name}: ${words}`);
        done();
    };

    // Hands the sound to the worker: `piece(from, count)` gives interleaved
    // frames. Resolves once the worker has answered.
    function receive(name, sampleRate, channels, frames, piece) {
        const id = next++;
        const answered = new Promise((done) => pending.set(id, { name, done }));
        worker.postMessage({ type: 'file-start', id, sampleRate, channels });
        for (let from = 0; from < frames; from += PieceFrames) {
            const samples = piece(from, Math.min(PieceFrames, frames - from));
            worker.postMessage({ type: 'file-piece', id, samples }, [samples.buffer]);
        }
        worker.postMessage({ type: 'file-end', id });
        return answered;
    }

    async function read(file) {
        status.dataset.from = 'file';
        say(`reading ${file.name} ...`);
        let bytes;
        try {
            bytes = await file.arrayBuffer();
        } catch (failure) {
            say(`${file.name}: the file is ${sizeWords(file.size)}, too large for this browser to read`);
            return;
        }
        const wav = readWavHeader(bytes);
        if (wav) {
            await receive(file.name, wav.sampleRate, wav.channels, wav.frames,
                (from, count) => readWavFrames(bytes, wav, from, count));
            return;
        }
        let sound;
        try {
            // The rate only bounds the decoding context; the receiver takes any.
            const context = new OfflineAudioContext(1, 1, 48000);
            sound = await context.decodeAudioData(bytes);
        } catch (failure) {
            // The browser decodes a file whole, at 48 kHz in floats: a long
            // recording does not fit.
            const decoded = file.size > 64 * 2 ** 20;
            say(decoded ? `${file.name}: the file is ${sizeWords(file.size)}, too large for this browser to decode whole ` +
                '(a WAV file of any length is read in pieces)'
                : `${file.name}: not a sound file that this browser decodes (${failure.message || failure.name})`);
            return;
        }
        const channels = [];
        for (let c = 0; c < sound.numberOfChannels; c++) channels.push(sound.getChannelData(c));
        await receive(file.name, sound.sampleRate, channels.length, sound.length, (from, count) => {
            const out = new Float32Array(count * channels.length);
            channels.forEach((channel, c) => {
                for (let i = 0; i < count; i++) out[i * channels.length + c] = channel[from + i];
            });
            return out;
        });
    }

    async function readAll(files) {
        for (const file of files) await read(file);
    }

    $('file').addEventListener('change', (event) => readAll(Array.from(event.target.files)));
    document.addEventListener('dragover', (event) => {
        event.preventDefault();
        document.body.classList.add('dropping');
    });
    document.addEventListener('dragleave', () => document.body.classList.remove('dropping'));
    document.addEventListener('drop', (event) => {
        event.preventDefault();
        document.body.classList.remove('dropping');
        readAll(Array.from(event.dataTransfer.files));
    });
}

function microphoneWords(failure) {
    if (failure.name === 'NotAllowedError' || failure.name === 'SecurityError') return 'the microphone was refused';
    if (failure.name === 'NotFoundError' || failure.name === 'OverconstrainedError') return 'no microphone was found';
    if (failure.name === 'NotReadableError') return 'the microphone cannot be read (is another program using it?)';
    return `the microphone cannot be opened: ${failure.message || failure.name}`;
}

// The rates the receiver takes; an interface's own rate outside them (a
// 192 kHz one) is recorded at 48 kHz, which the browser converts to.
const LowestRate = 8000;
const HighestRate = 96000;
const FallbackRate = 48000;

// An AudioContext at a rate the receiver takes, or an error with words.
async function listeningContext() {
    const own = new AudioContext();
    if (own.sampleRate >= LowestRate && own.sampleRate <= HighestRate) return own;
    const rate = own.sampleRate;
    await own.close();
    try {
        return new AudioContext({ sampleRate: FallbackRate });
    } catch (failure) {
        throw new Error(`the microphone runs at ${rate} Hz and this browser records it at no rate from ` +
            `${LowestRate} to ${HighestRate} Hz: it cannot listen`);
    }
}

// Listening: microphone -> worklet -> worker, messages and levels back.
function startListening({ worker, handlers }) {
    const button = $('listen');
    const picture = createPicture($('picture'));
    let session = null;
    handlers.message = ({ message }) => addMessage(message, new Date().toLocaleTimeString());
    handlers.levels = ({ levels }) => picture.add(levels);
    handlers.failed = ({ words, id }) => {
        // A failure of the live receiver ends listening, microphone and all.
        if (id === undefined && session) close();
        say(words);
    };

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
        let context;
        try {
            context = await listeningContext();
        } catch (failure) {
            stream.getTracks().forEach((track) => track.stop());
            throw failure;
        }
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
