// The tone that Road embeds, written before the movie is compiled (haxe --macro
// "ToneFile.write('path')" --no-output): a second of 440 Hz, 16-bit mono at 22,050 Hz, as a WAV
// file.
class ToneFile {
    public static function write(path:String) {
        var rate = 22050;
        var out = new haxe.io.BytesOutput();
        out.writeString("RIFF");
        out.writeInt32(36 + rate * 2);
        out.writeString("WAVEfmt ");
        out.writeInt32(16);
        out.writeUInt16(1);     // PCM
        out.writeUInt16(1);     // one channel
        out.writeInt32(rate);
        out.writeInt32(rate * 2);
        out.writeUInt16(2);
        out.writeUInt16(16);
        out.writeString("data");
        out.writeInt32(rate * 2);
        for (i in 0...rate) out.writeInt16(Std.int(8000 * Math.sin(2 * Math.PI * 440 * i / rate)));
        sys.io.File.saveBytes(path, out.getBytes());
    }
}
