import SwiftUI

@main
struct GreeterApp: App {
    init() {
        print("Greeter started")
        print("Tab\there \u{1F44B}")
    }

    var body: some Scene {
        WindowGroup {
            ContentView()
        }
    }
}
