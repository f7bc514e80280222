// The road between a movie and the host, played by the player in a test program whose test
// commands call back into the movie. The movie's flashvars name what it does; it reports
// through qel.Application.exitWithCode(0, code), each bit one result.
//   reenter: qel.Test.callBack makes the host call the movie's callback during the command; the
//            callback itself calls qel.Test.answer (bit 1: it got 42, bit 2: the command said
//            its call-in reached the movie, bit 4: the callback ran inside the command); then
//            qel.Test.emit posts an event during its command, which must arrive after the
//            command returned (bit 8).
//   destroy: qel.Test.destroyCaller takes the movie's own instance away during the call.
//   blank:   opens its flashvar "url" in a new window, then reports 200.
//   load:    reports its form id + 100; then each call of its callback load(url, expect, body)
//            loads the URL with a URLLoader (a POST of body when body is not null) and reports
//            1 when the text is expect, 2 when it is another text, 3 for an I/O error, 4 for a
//            security error.
//   hangin:  calls qel.Test.callBack, whose call into the movie ("back") never returns, and
//            reports 300 + 1 when the command answered false, + 2 when it answered true.
//   late:    as hangin, but "back" waits in the command qel.Test.pause(16000), longer than the
//            host waits for it, and then returns.
//   keys:    reports its form id + 100, then 200 + the key code of each key pressed.
//   reach:   calls qel.Test.callForm with its flashvar "other", a form id: the command calls that
//            form's movie and answers true when it answered "ack:ping"; reports 400 + 1 then.
//   reachback: calls qel.Test.callForm with its flashvar "other" and the event "round", which
//            makes that form's movie call qel.Test.callForm with its own "other", this form,
//            while this movie still waits; reports 500 + 1 when its command answered true.
//   ready:   reports its form id + 100 and waits.
// The event "round" answers "ack:round" when its own qel.Test.callForm with the flashvar
// "other" answered true.
// In every mode the event "hang" never returns (unless the engine ends the script), and the
// event "paint" fills the stage with the next colour of a few, "shift" moves what it painted
// 100 pixels to the right, "sound" plays the embedded tone (tone.wav, from ToneFile) over and
// over, and "hush" stops it.
import flash.display.Sprite;
import flash.external.ExternalInterface;
import haxe.crypto.Base64;
import haxe.io.Bytes;

class Road extends Sprite {
    static var form:Int = -1;
    static var code:Int = 0;
    static var inCommand:Bool = false;
    static var emitted:Bool = false;
    static var hang:Bool = false;
    static var late:Bool = false;
    static var paints:Int = 0;
    static var tone:flash.media.SoundChannel = null;

    static function main() {
        var mode:String = flash.Lib.current.loaderInfo.parameters.mode;
        ExternalInterface.addCallback("RuvOnAsyncEvent", onEvent);
        var hello = call(["qel.init"], -1);
        form = hello == null ? -1 : Std.parseInt(hello);
        if (mode == "reenter") {
            inCommand = true;
            if (call(["qel.Test.callBack"], 5) == "true") code |= 2;
            inCommand = false;
            call(["qel.Test.emit"], 6);
            emitted = true;
        } else if (mode == "destroy") {
            call(["qel.Test.destroyCaller"], 5);
        } else if (mode == "blank") {
            flash.Lib.getURL(new flash.net.URLRequest(flash.Lib.current.loaderInfo.parameters.url), "_blank");
            report(200);
        } else if (mode == "keys") {
            flash.Lib.current.stage.addEventListener(flash.events.KeyboardEvent.KEY_DOWN,
                function(e:flash.events.KeyboardEvent) report(200 + e.keyCode));
            report(100 + form);
        } else if (mode == "hangin" || mode == "late") {
            hang = mode == "hangin";
            late = mode == "late";
            var answer = call(["qel.Test.callBack"], 5);
            report(300 + (answer == "false" ? 1 : answer == "true" ? 2 : 0));
        } else if (mode == "reach") {
            var other = Std.parseInt(flash.Lib.current.loaderInfo.parameters.other);
            var answer = call(["qel.Test.callForm", other], 5);
            report(400 + (answer == "true" ? 1 : 0));
        } else if (mode == "reachback") {
            var other = Std.parseInt(flash.Lib.current.loaderInfo.parameters.other);
            var answer = call(["qel.Test.callForm", other, "round"], 5);
            report(500 + (answer == "true" ? 1 : 0));
        } else if (mode == "load") {
            ExternalInterface.addCallback("load", load);
            report(100 + form);
        } else {
            report(100 + form);
        }
    }

    // Never returns (unless the engine ends the script).
    static function spin():String {
        var n = 0;
        while (n >= 0) n = (n + 1) & 0xFFFFFF;
        return "spun";
    }

    static function load(url:String, expect:String, ?body:String):String {
        var loader = new flash.net.URLLoader();
        loader.addEventListener(flash.events.Event.COMPLETE, function(_) {
            report(Std.string(loader.data) == expect ? 1 : 2);
        });
        loader.addEventListener(flash.events.IOErrorEvent.IO_ERROR, function(_) report(3));
        loader.addEventListener(flash.events.SecurityErrorEvent.SECURITY_ERROR, function(_) report(4));
        var request = new flash.net.URLRequest(url);
        if (body != null) {
            request.method = flash.net.URLRequestMethod.POST;
            request.contentType = "text/plain";
            request.data = body;
        }
        loader.load(request);
        return "loading";
    }

    static function report(value:Int) {
        call(["qel.Application.exitWithCode", 0, value], 1);
    }

    static function onEvent(name:String, instance:String, data:String):String {
        if (name == "hang" || (name == "back" && hang)) {
            spin();
        } else if (name == "back" && late) {
            call(["qel.Test.pause", 16000], 7);
        } else if (name == "back") {
            if (call(["qel.Test.answer"], 7) == "42") code |= 1;
            if (inCommand) code |= 4;
        } else if (name == "round") {
            var other = Std.parseInt(flash.Lib.current.loaderInfo.parameters.other);
            if (call(["qel.Test.callForm", other], 8) != "true") return "nak:round";
        } else if (name == "paint") {
            var colours = [0xc03020, 0x2040c0, 0x30a040];
            var stage = flash.Lib.current.graphics;
            stage.clear();
            stage.beginFill(colours[paints++ % colours.length]);
            stage.drawRect(0, 0, 200, 150);
            stage.endFill();
        } else if (name == "shift") {
            flash.Lib.current.x += 100;
        } else if (name == "sound") {
            if (tone == null) tone = new Tone().play(0, 100000);
        } else if (name == "hush") {
            if (tone != null) tone.stop();
            tone = null;
        } else if (name == "done") {
            if (emitted) code |= 8;
            report(code);
        }
        return "ack:" + name;
    }

    // One synchronous protocol call (ASCII only); the reply's JSON text, or null.
    static function call(command:Array<Dynamic>, instance:Int):String {
        var reply:Dynamic = ExternalInterface.call("RuvOnCommand", false, form, instance,
            Base64.encode(Bytes.ofString(haxe.Json.stringify(command))));
        if (reply == null || !Std.isOfType(reply, String)) return null;
        return Base64.decode(reply).toString();
    }
}

@:sound("tone.wav") class Tone extends flash.media.Sound {}
