// The demo's main form: an ActionScript 3 movie that shakes hands with the runtime, calls some
// qel commands through ExternalInterface and draws a square for each result: green when it is
// what the movie expected, red when not.
import flash.display.Sprite;
import flash.external.ExternalInterface;
import haxe.crypto.Base64;
import haxe.io.Bytes;

class Main extends Sprite {
    var formId:Int = -1;
    var squares:Int = 0;
    var asyncId:Int = 2;

    static function main() {
        flash.Lib.current.addChild(new Main());
    }

    function new() {
        super();
        graphics.beginFill(0x4a90d9);
        graphics.drawRect(10, 10, 380, 6);
        graphics.endFill();
        ExternalInterface.addCallback("RuvOnAsyncEvent", onEvent);
        var hello = call(false, -1, -1, ["qel.init"]);
        var id:Null<Int> = hello == null ? null : Std.parseInt(hello);
        formId = id == null ? -1 : id;
        square(formId >= 0);
        square(value(call(false, formId, 1, ["qel.Zip.create"])) == 0);
        square(value(call(false, formId, 2, ["qel.Encryption.create"])) == 0);
        square(value(call(false, formId, 2, ["qel.Encryption.encryptString", 0, "demo", "hello"])) == "vL0nog8itjw=");
        square(value(call(false, formId, 2, ["qel.Encryption.decryptString", 0, "demo", "vL0nog8itjw="])) == "hello");
        // A text outside ASCII saved to a file of the application's own folder and read back.
        var text = "Gr\u00fc\u00dfe \u20ac\u{1F600}";
        var fs:Dynamic = value(call(false, formId, 3, ["qel.FileSystem.create"]));
        var paths:Dynamic = value(call(false, formId, 4, ["qel.System.Paths.create"]));
        var folder:Dynamic = value(call(false, formId, 4, ["qel.System.Paths.get_sandbox", paths]));
        var file = Std.string(folder);
        if (file.length > 0 && file.charAt(file.length - 1) != "/") file += "/";
        file += "demo-text.txt";
        var saved = folder != null && Std.string(folder) != "" &&
            value(call(false, formId, 3, ["qel.FileSystem.saveFile", fs, file, text])) == true;
        square(saved && value(call(false, formId, 3, ["qel.FileSystem.loadFile", fs, file])) == text);
        // An asynchronous call whose event the movie hears (the file is missing: "onIOError").
        call(true, formId, asyncId, ["qel.Encryption.encryptFile", 0, "demo", "/nonexistent/in", "/nonexistent/out"]);
    }

    // One protocol call; the reply's JSON text, or null.
    function call(async:Bool, form:Int, instance:Int, command:Array<Dynamic>):String {
        var reply:Dynamic = ExternalInterface.call("RuvOnCommand", async, form, instance,
            Base64.encode(utf8(json(command))));
        if (reply == null || !Std.isOfType(reply, String)) return null;
        try {
            return text(Base64.decode(reply));
        } catch (e:Dynamic) {
            return null;
        }
    }

    // The UTF-8 bytes of a text and back, written out here: the engine's own conversion loses
    // the characters outside the Basic Multilingual Plane (their surrogate pairs).
    static function utf8(s:String):Bytes {
        var out = new haxe.io.BytesBuffer();
        var i = 0;
        while (i < s.length) {
            var c = StringTools.fastCodeAt(s, i++);
            if (c >= 0xD800 && c < 0xDC00 && i < s.length) {
                var low = StringTools.fastCodeAt(s, i);
                if (low >= 0xDC00 && low < 0xE000) {
                    c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
                    i++;
                }
            }
            if (c < 0x80) {
                out.addByte(c);
            } else if (c < 0x800) {
                out.addByte(0xC0 | (c >> 6));
                out.addByte(0x80 | (c & 63));
            } else if (c < 0x10000) {
                out.addByte(0xE0 | (c >> 12));
                out.addByte(0x80 | ((c >> 6) & 63));
                out.addByte(0x80 | (c & 63));
            } else {
                out.addByte(0xF0 | (c >> 18));
                out.addByte(0x80 | ((c >> 12) & 63));
                out.addByte(0x80 | ((c >> 6) & 63));
                out.addByte(0x80 | (c & 63));
            }
        }
        return out.getBytes();
    }

    static function text(bytes:Bytes):String {
        var out = new StringBuf();
        var i = 0;
        while (i < bytes.length) {
            var c = bytes.get(i++);
            var more = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
            if (more > 0) c &= more == 1 ? 31 : more == 2 ? 15 : 7;
            for (k in 0...more)
                if (i < bytes.length) c = (c << 6) | (bytes.get(i++) & 63);
            if (c >= 0x10000) {
                c -= 0x10000;
                var pair:String = untyped __global__["String"].fromCharCode(0xD800 + (c >> 10), 0xDC00 + (c & 0x3FF));
                out.add(pair);
            } else {
                out.addChar(c);
            }
        }
        return out.toString();
    }

    // The JSON text of a command's array (texts, numbers, booleans, null), every character
    // outside the escapes copied as it stands.
    static function json(value:Dynamic):String {
        if (value == null) return "null";
        if (Std.isOfType(value, String)) {
            var s:String = value;
            var out = new StringBuf();
            out.add('"');
            for (i in 0...s.length) {
                var c = StringTools.fastCodeAt(s, i);
                if (c == '"'.code || c == "\\".code) {
                    out.add("\\");
                    out.add(s.charAt(i));
                } else if (c < 0x20) {
                    out.add("\\u" + StringTools.hex(c, 4));
                } else {
                    out.add(s.charAt(i));
                }
            }
            out.add('"');
            return out.toString();
        }
        if (Std.isOfType(value, Array)) {
            var items:Array<Dynamic> = value;
            return "[" + [for (item in items) json(item)].join(",") + "]";
        }
        return Std.string(value);
    }

    // The value of a reply's JSON text, or null.
    static function value(json:String):Dynamic {
        if (json == null) return null;
        try {
            return haxe.Json.parse(json);
        } catch (e:Dynamic) {
            return null;
        }
    }

    function onEvent(name:String, instance:String, data:String):String {
        square(name == "onIOError" && instance == Std.string(asyncId));
        return "ack:" + name;
    }

    function square(ok:Bool) {
        var x = 20 + (squares % 4) * 90;
        var y = 30 + Std.int(squares / 4) * 90;
        graphics.beginFill(ok ? 0x2ecc40 : 0xe0302a);
        graphics.drawRect(x, y, 70, 70);
        graphics.endFill();
        squares++;
    }
}
