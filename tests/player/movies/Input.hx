// Fills its stage with one colour and counts the left button presses it hears; each press paints
// the stage with the other of two colours (red first, then blue). When the pointer
// first moves into the stage's lower right corner (x > 150, y > 100) the runtime ends with the
// code 60 + the presses heard so far; when it first hears a key, with 100 + the key's code.
import flash.display.Sprite;
import flash.events.MouseEvent;
import flash.external.ExternalInterface;
import haxe.crypto.Base64;
import haxe.io.Bytes;

class Input extends Sprite {
    static var form:Int = -1;
    static var presses:Int = 0;
    static var reported:Bool = false;

    static function main() {
        var movie = new Input();
        paint(movie);
        flash.Lib.current.addChild(movie);
        var hello = call(["qel.init"], -1);
        form = hello == null ? -1 : Std.parseInt(hello);
        var stage = flash.Lib.current.stage;
        stage.addEventListener(MouseEvent.MOUSE_DOWN, function(_) {
            presses++;
            paint(movie);
        });
        stage.addEventListener(MouseEvent.MOUSE_MOVE, function(e:MouseEvent) {
            if (e.stageX > 150 && e.stageY > 100) exit(60 + presses);
        });
        stage.addEventListener(flash.events.KeyboardEvent.KEY_DOWN, function(e:flash.events.KeyboardEvent) exit(100 + e.keyCode));
    }

    static function paint(movie:Sprite) {
        movie.graphics.clear();
        movie.graphics.beginFill(presses % 2 == 0 ? 0xc03020 : 0x2040c0);
        movie.graphics.drawRect(0, 0, 200, 150);
        movie.graphics.endFill();
    }

    // Ends the runtime with the code (the first time only).
    static function exit(code:Int) {
        if (reported) return;
        reported = true;
        var application = call(["qel.Application.create"], 1);
        call(["qel.Application.exitWithCode", application == null ? 0 : Std.parseInt(application), code], 2);
    }

    // One synchronous protocol call (ASCII only); the reply's JSON text, or null.
    static function call(command:Array<Dynamic>, instance:Int):String {
        var reply:Dynamic = ExternalInterface.call("RuvOnCommand", false, form, instance,
            Base64.encode(Bytes.ofString(haxe.Json.stringify(command))));
        if (reply == null || !Std.isOfType(reply, String)) return null;
        return Base64.decode(reply).toString();
    }
}
