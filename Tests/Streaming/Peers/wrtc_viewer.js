// A viewer of a simulator stream on libwebrtc (the npm package @roamhq/wrtc): it answers the
// host's offer, reports the size of the first video frame it decodes and then sends one touch,
// began and ended, over the host's "touch-input" channel. Signalling is one JSON object per line
// on standard input and output, as the host's other viewer process speaks it.
// Usage: node wrtc_viewer.js NODE_MODULES STUN_URL X Y
'use strict';
const path = require('path');
const readline = require('readline');

const [modules, stunURL, x, y] = process.argv.slice(2);
const { RTCPeerConnection, nonstandard } = require(path.join(modules, '@roamhq/wrtc'));

const send = (message) => process.stdout.write(JSON.stringify(message) + '\n');
const connection = new RTCPeerConnection({ iceServers: [{ urls: stunURL }] });
const pendingCandidates = [];
let described = false;
let channel = null;
let frameSize = null;
let sink = null;
let touched = false;

function touchOnce() {
    if (touched || !frameSize || !channel || channel.readyState !== 'open')
        return;
    touched = true;
    const touches = [{ x: Number(x), y: Number(y) }];
    channel.send(JSON.stringify({ type: 'touches', touches, phase: 'began' }));
    channel.send(JSON.stringify({ type: 'touches', touches, phase: 'ended' }));
    send({ touched: { x: Number(x), y: Number(y) } });
}

connection.onicecandidate = ({ candidate }) => {
    if (candidate && candidate.candidate)
        send({ candidate: { candidate: candidate.candidate, sdpMLineIndex: candidate.sdpMLineIndex, sdpMid: candidate.sdpMid || undefined } });
};
connection.ondatachannel = ({ channel: opened }) => {
    channel = opened;
    channel.onopen = touchOnce;
    touchOnce();
};
connection.ontrack = ({ track }) => {
    if (track.kind !== 'video' || sink)
        return;
    sink = new nonstandard.RTCVideoSink(track);
    sink.onframe = ({ frame }) => {
        if (frameSize)
            return;
        frameSize = { width: frame.width, height: frame.height };
        send({ frame: frameSize });
        touchOnce();
    };
};

async function receive(message) {
    if (message.offer) {
        await connection.setRemoteDescription({ type: 'offer', sdp: message.offer.sdp });
        described = true;
        for (const candidate of pendingCandidates.splice(0))
            await connection.addIceCandidate(candidate);
        const answer = await connection.createAnswer();
        await connection.setLocalDescription(answer);
        send({ answer: { sdp: answer.sdp, type: 'answer' } });
    } else if (message.candidate) {
        const candidate = { candidate: message.candidate.candidate, sdpMLineIndex: message.candidate.sdpMLineIndex };
        if (message.candidate.sdpMid !== undefined)
            candidate.sdpMid = message.candidate.sdpMid;
        if (described)
            await connection.addIceCandidate(candidate);
        else
            pendingCandidates.push(candidate);
    }
}

// One line at a time, in order; the end of input (the host went away) ends the viewer.
let queue = Promise.resolve();
const lines = readline.createInterface({ input: process.stdin });
lines.on('line', (line) => {
    queue = queue.then(() => receive(JSON.parse(line))).catch((error) => process.stderr.write(`${error}\n`));
});
lines.on('close', () => {
    if (sink)
        sink.stop();
    connection.close();
    process.exit(0);
});
