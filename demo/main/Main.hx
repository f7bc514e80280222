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
        square(call(false, formId, 1, ["qel.Zip.create"]) == "0");
        square(call(false, formId, 2, ["qel.Encryption.create"]) == "0");
        square(call(false, formId, 2, ["qel.Encryption.encryptString", 0, "demo", "hello"]) == "\"vL0nog8itjw=\"");
        square(call(false, formId, 2, ["qel.Encryption.decryptString", 0, "demo", "vL0nog8itjw="]) == "\"hello\"");
        // An asynchronous call whose event the movie hears (the file is missing: "onIOError").
        call(true, formId, asyncId, ["qel.Encryption.encryptFile", 0, "demo", "/nonexistent/in", "/nonexistent/out"]);
    }

    // One protocol call; the reply's JSON text, or null.
    function call(async:Bool, form:Int, instance:Int, command:Array<Dynamic>):String {
        var reply:Dynamic = ExternalInterface.call("RuvOnCommand", async, form, instance,
            Base64.encode(Bytes.ofString(haxe.Json.stringify(command))));
        if (reply == null || !Std.isOfType(reply, String)) return null;
        try {
            return Base64.decode(reply).toString();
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
