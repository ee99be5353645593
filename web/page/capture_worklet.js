// The microphone's samples, off the audio thread as they come: the first
// input's (mono) render quanta, gathered into blocks of about 43 ms and
// posted to the receiving worker through the port the page hands over.
const BlockFrames = 2048;

class CaptureProcessor extends AudioWorkletProcessor {
    constructor() {
        super();
        this.block = new Float32Array(BlockFrames);
        this.filled = 0;
        this.target = null;
        this.port.onmessage = ({ data }) => { this.target = data.port; };
    }

    process(inputs) {
        const samples = inputs[0] && inputs[0][0];
        if (!samples || !this.target) return true;
        for (let i = 0; i < samples.length; i++) {
            this.block[this.filled++] = samples[i];
            if (this.filled === BlockFrames) {
                this.target.postMessage(this.block, [this.block.buffer]);
                this.block = new Float32Array(BlockFrames);
                this.filled = 0;
            }
        }
        return true;
    }
}

registerProcessor('quorvel-capture', CaptureProcessor);
