// A viewer of a simulator stream on libwebrtc (the npm package @roamhq/wrtc): it answers the
// host's offer, reports the size of the first video frame it decodes and then sends one touch,
// began and ended, over the host's "touch-input" channel. Signalling is one JSON object per line
// on standard input and output, as the host's other viewer process speaks it.
// Usage: node wrtc_viewer.js NODE_MODULES STUN_URL X Y
'use strict';
const path = require('path');
const { send, signal } = require('./signalling');

const [modules, stunURL, x, y] = process.argv.slice(2);
const { RTCPeerConnection, nonstandard } = require(path.join(modules, '@roamhq/wrtc'));

const connection = new RTCPeerConnection({ iceServers: [{ urls: stunURL }] });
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

signal(
    connection,
    async (offer) => {
        await connection.setRemoteDescription({ type: 'offer', sdp: offer.sdp });
        const answer = await connection.createAnswer();
        await connection.setLocalDescription(answer);
        send({ answer: { sdp: answer.sdp, type: 'answer' } });
    },
    () => {
        if (sink)
            sink.stop();
    });
