// The benchmark movie: says it started (its first command), shakes hands, answers the host's calls into it, and with the flashvar
// mode=calls times 1000 synchronous calls of a command that does nothing and reports the mean
// in microseconds through qel.Bench.report.
import flash.external.ExternalInterface;
import haxe.crypto.Base64;
import haxe.io.Bytes;

class Bench {
    static var form:Int = -1;

    static function main() {
        ExternalInterface.addCallback("RuvOnAsyncEvent", function(name:String, id:String, data:String) {
            return "ack:" + name;
        });
        call(["qel.Bench.started"]);
        var hello = call(["qel.init"]);
        form = hello == null ? -1 : Std.parseInt(hello);
        if (flash.Lib.current.loaderInfo.parameters.mode == "calls") {
            var empty = Base64.encode(Bytes.ofString('["qel.Bench.nothing"]'));
            var start = flash.Lib.getTimer();
            for (i in 0...1000) ExternalInterface.call("RuvOnCommand", false, form, 1, empty);
            var micros = (flash.Lib.getTimer() - start);  // ms for 1000 calls = us per call
            call(["qel.Bench.report", micros]);
        }
    }

    static function call(command:Array<Dynamic>):String {
        var reply:Dynamic = ExternalInterface.call("RuvOnCommand", false, form, 1,
            Base64.encode(Bytes.ofString(haxe.Json.stringify(command))));
        if (reply == null || !Std.isOfType(reply, String)) return null;
        return Base64.decode(reply).toString();
    }
}
